// The choice of route-bus companies, free of windows: which codes are
// chosen, which are to be added or removed, and what the add/remove and
// confirmation dialogs enable and show for it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

// The chosen list never holds more: an insertion is refused at this count.
inline constexpr int kBusCompanyLimit = 30;

// Codes of the records whose hidden byte is not `yes`, in the records' order:
// only those can be offered, listed or removed.
template <class Record>
std::vector<int> VisibleCompanyCodes(const Record *records, int count, char yes) {
    std::vector<int> codes;
    for (int i = 0; i < count; ++i)
        if (records[i].hidden != yes) codes.push_back(records[i].code);
    return codes;
}

// What the chosen list starts from: installed and to-add joined, ascending,
// each code once, without the codes of to-remove.
std::vector<int> InitialChoice(const std::vector<int> &installed, const std::vector<int> &to_add,
                               const std::vector<int> &to_remove);

bool CanInsertCompany(int chosen_count);
bool AddButtonEnabled(int selected_count, int chosen_count);
// The number the counter shows, and whether it shows it in red.
int RemainingCompanies(int chosen_count);
bool CounterIsRed(int chosen_count);

// to_add: chosen codes that are not installed; to_remove: installed codes
// that are not chosen; both ascending.
void RecomputeChoice(const std::vector<int> &chosen, const std::vector<int> &installed, std::vector<int> &to_add,
                     std::vector<int> &to_remove);
bool DecideEnabled(const std::vector<int> &to_add, const std::vector<int> &to_remove);

// Companies of one prefecture that can be added: visible and not chosen, in
// the records' order.
template <class Record>
std::vector<int> AddableCompanyCodes(const Record *records, int count, char yes, const std::vector<int> &chosen) {
    std::vector<int> codes;
    for (int code : VisibleCompanyCodes(records, count, yes))
        if (std::find(chosen.begin(), chosen.end(), code) == chosen.end()) codes.push_back(code);
    return codes;
}

// Groups numbered by the first appearance of their header text: 0, 1, 2 ...
class FirstAppearanceGroups {
public:
    // The group of `text`; `created` says that it is new and needs a header.
    int IdOf(const std::wstring &text, bool &created);

private:
    std::vector<std::wstring> texts_;
};

// Where a group with `id` goes among groups kept ascending by id.
int SortedGroupPosition(const std::vector<int> &ids, int id);
