/*
 * Window-free rules for the company choice, each a plain function over code vectors and counts.
 * The dialog calls them with values read from its controls. to_add and to_remove are always
 * recomputed whole from the chosen and installed codes.
 */
#include "bus_choice.h"

#include <algorithm>

namespace {

bool contains(const std::vector<int> &codes, int code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Sorts first, because std::unique only removes adjacent duplicates.
void sort_unique(std::vector<int> &codes) {
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
}

}  // namespace

std::vector<int> InitialChoice(const std::vector<int> &installed, const std::vector<int> &to_add,
                               const std::vector<int> &to_remove) {
    std::vector<int> chosen = installed;
    chosen.insert(chosen.end(), to_add.begin(), to_add.end());
    sort_unique(chosen);
    // to_remove wins: a code in both to_add and to_remove ends up not chosen.
    std::erase_if(chosen, [&](int code) { return contains(to_remove, code); });
    return chosen;
}

bool CanInsertCompany(int chosen_count) { return chosen_count < kBusCompanyLimit; }

bool AddButtonEnabled(int selected_count, int chosen_count) {
    return selected_count > 0 && CanInsertCompany(chosen_count);
}

int RemainingCompanies(int chosen_count) { return kBusCompanyLimit - chosen_count; }

bool CounterIsRed(int chosen_count) { return chosen_count >= kBusCompanyLimit; }

void RecomputeChoice(const std::vector<int> &chosen, const std::vector<int> &installed, std::vector<int> &to_add,
                     std::vector<int> &to_remove) {
    to_add.clear();
    to_remove.clear();
    for (int code : chosen)
        if (!contains(installed, code)) to_add.push_back(code);
    for (int code : installed)
        if (!contains(chosen, code)) to_remove.push_back(code);
    sort_unique(to_add);
    sort_unique(to_remove);
}

bool DecideEnabled(const std::vector<int> &to_add, const std::vector<int> &to_remove) {
    return !to_add.empty() || !to_remove.empty();
}

// Uses a linear search, and the id is the text's index of first appearance. For example, "A", "B",
// "A" give 0, 1, 0, with created true, true, false.
int FirstAppearanceGroups::IdOf(const std::wstring &text, bool &created) {
    auto it = std::find(texts_.begin(), texts_.end(), text);
    created = it == texts_.end();
    if (!created) return static_cast<int>(it - texts_.begin());
    texts_.push_back(text);
    return static_cast<int>(texts_.size()) - 1;
}

int SortedGroupPosition(const std::vector<int> &ids, int id) {
    // Counts only the smaller ids, so the new group goes before any group with an equal id.
    return static_cast<int>(std::count_if(ids.begin(), ids.end(), [id](int other) { return other < id; }));
}
