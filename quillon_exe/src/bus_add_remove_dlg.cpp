/*
 * Runs the route-bus company choice. OnInitDialog fills the prefecture list and the grouped chosen
 * view from the caller's lists. Selecting a prefecture fills the company list box with visible
 * companies not yet chosen, and OnAdd and OnRemove move companies between the list box and the
 * view. After each change, RecomputeLists rewrites the caller's to_add and to_remove from the
 * view's codes and enables "決定" only when either list is non-empty. m_companyMap points into
 * m_companies, the record buffer of the shown prefecture, and is rebuilt whenever that buffer is
 * refilled.
 */
#include "bus_add_remove_dlg.h"

#include <commctrl.h>

#include <algorithm>

#include "bus_choice.h"
#include "bus_list_view.h"
#include "bus_prefectures.h"
#include "client_log.h"
#include "quillon_app.h"

namespace {

// The counter is drawn red once the chosen list is full, and black otherwise.
const COLORREF red = RGB(255, 0, 0), black = RGB(0, 0, 0);

// Returns the selected line indexes of a multi-select list box in ascending order. A zero count or
// a negative error count gives an empty vector.
std::vector<int> selected_lines(HWND list_box) {
    int count = static_cast<int>(SendMessageW(list_box, LB_GETSELCOUNT, 0, 0));
    std::vector<int> lines(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0) SendMessageW(list_box, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(lines.data()));
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

// The bold font created in OnInitDialog belongs to the dialog and is deleted here.
CBusAddRemoveDlg::~CBusAddRemoveDlg() {
    if (m_boldFont) DeleteObject(m_boldFont);
}

BOOL CBusAddRemoveDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_prefList = GetDlgItem(IDC_PREF_LIST);
    m_companyList = GetDlgItem(IDC_COMPANY_LIST);
    m_chosenList = GetDlgItem(IDC_CHOSEN_LIST);

    for (const wchar_t *name : kPrefectures) SendMessageW(m_prefList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    PrepareCompanyList(m_chosenList, true);

    HWND counter = GetDlgItem(IDC_BUS_COUNTER);
    LOGFONTW font{};
    // Makes a bold copy of the dialog's font for the counter. If the font cannot be read or
    // created, the counter keeps the normal font.
    if (GetObjectW(reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)), sizeof font, &font)) {
        font.lfWeight = FW_BOLD;
        m_boldFont = CreateFontIndirectW(&font);
        if (m_boldFont) SendMessageW(counter, WM_SETFONT, reinterpret_cast<WPARAM>(m_boldFont), FALSE);
    }
    // The counter's text in the template is its format.
    wchar_t format[128] = L"";
    // The format must be read before the first UpdateCounter overwrites the text.
    GetWindowTextW(counter, format, 128);
    m_counterFormat = format;

    // Each code goes into the group of its prefecture. A code whose record cannot be read is not
    // shown in the view.
    for (int code : InitialChoice(*m_pInstalled, *m_pToAdd, *m_pToRemove)) {
        lumet_company_ex record{};
        if (lumet_get_info(code, &record) < 0) continue;
        int group = PrefectureGroup(FieldText(record.prefecture));
        EnsureGroup(group);
        InsertCompany(group, FieldText(record.name), code);
    }
    // RecomputeLists also sets "決定", so the button is right from the first paint.
    UpdateCounter();
    RecomputeLists();
    return TRUE;
}

void CBusAddRemoveDlg::OnOK() {
    // Enter must not decide while "決定" is off: there is nothing to do then.
    if (IsWindowEnabled(GetDlgItem(IDOK))) CDialog::OnOK();
}

// Returns true for the four notifications it handles; false hands any other command back to the
// base class.
bool CBusAddRemoveDlg::OnCommand(int id, int code, HWND) {
    if (id == IDC_PREF_LIST && code == LBN_SELCHANGE) {
        OnLbnSelchangePrefList();
        return true;
    }
    if (id == IDC_COMPANY_LIST && code == LBN_SELCHANGE) {
        UpdateAddButton();
        return true;
    }
    if (id == IDC_BUS_ADD && code == BN_CLICKED) {
        OnAdd();
        return true;
    }
    if (id == IDC_BUS_REMOVE && code == BN_CLICKED) {
        OnRemove();
        return true;
    }
    return false;
}

bool CBusAddRemoveDlg::OnOtherMessage(UINT message, WPARAM w, LPARAM l, INT_PTR &result) {
    if (message == WM_NOTIFY) {
        const NMHDR *header = reinterpret_cast<const NMHDR *>(l);
        // The remove button follows the number of selected items in the chosen view.
        if (header->idFrom == IDC_CHOSEN_LIST && header->code == LVN_ITEMCHANGED) {
            EnableWindow(GetDlgItem(IDC_BUS_REMOVE), ListView_GetSelectedCount(m_chosenList) > 0);
            result = 0;
            return true;
        }
        return false;
    }
    // Answers the counter's colour request with red at the limit (30 chosen). It returns the
    // system brush, which belongs to the system and is not deleted.
    if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(l) == GetDlgItem(IDC_BUS_COUNTER)) {
        HDC dc = reinterpret_cast<HDC>(w);
        SetTextColor(dc, CounterIsRed(ListView_GetItemCount(m_chosenList)) ? red : black);
        SetBkColor(dc, GetSysColor(COLOR_3DFACE));
        result = reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_3DFACE));
        return true;
    }
    return false;
}

void CBusAddRemoveDlg::OnLbnSelchangePrefList() {
    // The list box and the map are emptied first, so with no valid selection the list stays empty.
    SendMessageW(m_companyList, LB_RESETCONTENT, 0, 0);
    m_companyMap.clear();
    int line = static_cast<int>(SendMessageW(m_prefList, LB_GETCURSEL, 0, 0));
    if (line >= 0 && line < kPrefectureCount) {
        const std::string prefecture = ToAnsi(kPrefectures[line]);
        // Reads up to 128 records into m_companies. The map's pointers refer to this array and
        // stay valid until the next selection refills it.
        int count = lumet_get_list(prefecture.c_str(), 128, m_companies);
        if (count < 0) {
            TheApp().Log(L"CBusAddRemoveDlg::OnLbnSelchangePrefList", L"lumet_get_list(%s) failed. [%d]",
                      kPrefectures[line], count);
        } else {
            count = std::min(count, 128);
            for (int i = 0; i < count; ++i) m_companyMap[m_companies[i].code] = &m_companies[i];
            // Each added line's item data holds the company code, which OnAdd reads back.
            for (int code : AddableCompanyCodes(m_companies, count, lumet_const::LUMET_YES, CompanyCodes(m_chosenList))) {
                const std::wstring name = FieldText(m_companyMap[code]->name);
                int added = static_cast<int>(SendMessageW(m_companyList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str())));
                if (added >= 0) SendMessageW(m_companyList, LB_SETITEMDATA, static_cast<WPARAM>(added), code);
            }
        }
    }
    UpdateAddButton();
}

void CBusAddRemoveDlg::OnAdd() {
    // The selected prefecture's index is also its group id in the view.
    int prefecture = static_cast<int>(SendMessageW(m_prefList, LB_GETCURSEL, 0, 0));
    if (prefecture < 0 || prefecture >= kPrefectureCount) return;
    EnsureGroup(prefecture);
    // Item -1 clears the selection of every item, so only the newly added companies end up
    // selected.
    ListView_SetItemState(m_chosenList, -1, 0, LVIS_SELECTED);
    std::vector<int> inserted;
    for (int line : selected_lines(m_companyList)) {
        int code = static_cast<int>(SendMessageW(m_companyList, LB_GETITEMDATA, static_cast<WPARAM>(line), 0));
        auto record = m_companyMap.find(code);
        if (record == m_companyMap.end()) continue;
        // Once the view is full, insertion is refused and the loop stops, leaving the remaining
        // lines in the list box. For example, with 28 chosen and 5 selected, two are added and
        // three stay.
        if (!InsertCompany(prefecture, FieldText(record->second->name), code)) break;
        // The new item is taken to be the last one in the view.
        int item = ListView_GetItemCount(m_chosenList) - 1;
        ListView_SetItemState(m_chosenList, item, LVIS_SELECTED, LVIS_SELECTED);
        inserted.push_back(line);
    }
    if (!inserted.empty()) ListView_EnsureVisible(m_chosenList, ListView_GetItemCount(m_chosenList) - 1, FALSE);
    // From the bottom up, so that the lines above keep their numbers.
    for (auto it = inserted.rbegin(); it != inserted.rend(); ++it)
        SendMessageW(m_companyList, LB_DELETESTRING, static_cast<WPARAM>(*it), 0);
    UpdateAddButton();
    UpdateCounter();
    RecomputeLists();
}

// Walks from the last item to the first, so a deletion never shifts an item still to be visited.
// If a removed code belongs to the shown prefecture (it is in m_companyMap), the company list is
// rebuilt so that company is offered again.
void CBusAddRemoveDlg::OnRemove() {
    bool shown_prefecture = false;
    for (int item = ListView_GetItemCount(m_chosenList) - 1; item >= 0; --item) {
        if (!(ListView_GetItemState(m_chosenList, item, LVIS_SELECTED) & LVIS_SELECTED)) continue;
        LVITEMW data{};
        data.mask = LVIF_PARAM;
        data.iItem = item;
        ListView_GetItem(m_chosenList, &data);
        if (m_companyMap.count(static_cast<int>(data.lParam))) shown_prefecture = true;
        ListView_DeleteItem(m_chosenList, item);
    }
    if (shown_prefecture) OnLbnSelchangePrefList();
    EnableWindow(GetDlgItem(IDC_BUS_REMOVE), ListView_GetSelectedCount(m_chosenList) > 0);
    UpdateAddButton();
    UpdateCounter();
    RecomputeLists();
}

// Collects the ids of the existing groups and inserts the new group where the ids stay ascending.
// For example, with groups 3 and 12, group 7 goes to position 1. An id outside the prefecture
// table gets an empty header.
void CBusAddRemoveDlg::EnsureGroup(int id) {
    if (ListView_HasGroup(m_chosenList, id)) return;
    std::vector<int> ids;
    const int count = static_cast<int>(ListView_GetGroupCount(m_chosenList));
    for (int i = 0; i < count; ++i) {
        LVGROUP group{};
        group.cbSize = sizeof group;
        group.mask = LVGF_GROUPID;
        if (ListView_GetGroupInfoByIndex(m_chosenList, i, &group)) ids.push_back(group.iGroupId);
    }
    InsertCompanyGroup(m_chosenList, id, id < kPrefectureCount ? kPrefectures[id] : L"", SortedGroupPosition(ids, id));
}

// Returns false when the view is full or the append fails.
bool CBusAddRemoveDlg::InsertCompany(int group, const std::wstring &name, int code) {
    if (!CanInsertCompany(ListView_GetItemCount(m_chosenList))) return false;
    return AppendCompany(m_chosenList, group, name, code) >= 0;
}

void CBusAddRemoveDlg::UpdateAddButton() {
    EnableWindow(GetDlgItem(IDC_BUS_ADD),
                 AddButtonEnabled(static_cast<int>(SendMessageW(m_companyList, LB_GETSELCOUNT, 0, 0)),
                                  ListView_GetItemCount(m_chosenList)));
}

void CBusAddRemoveDlg::UpdateCounter() {
    HWND counter = GetDlgItem(IDC_BUS_COUNTER);
    // Fills the template's format with the number of places left, 30 minus the chosen count.
    SetWindowTextW(counter, FormatText(m_counterFormat.c_str(), RemainingCompanies(ListView_GetItemCount(m_chosenList))).c_str());
    InvalidateRect(counter, nullptr, TRUE);
}

void CBusAddRemoveDlg::RecomputeLists() {
    // The caller's vectors are rebuilt from the view on every change, so ending the dialog needs
    // no extra step.
    RecomputeChoice(CompanyCodes(m_chosenList), *m_pInstalled, *m_pToAdd, *m_pToRemove);
    EnableWindow(GetDlgItem(IDOK), DecideEnabled(*m_pToAdd, *m_pToRemove));
}
