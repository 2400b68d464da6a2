/*
 * Sets up the report-style company lists, fills them and reads them back. Each item carries its
 * company code as item data and belongs to a group by id, so CompanyCodes returns what
 * AppendCompany stored, in item order. PrepareCompanyList comes first: it turns on group view and
 * adds the single column.
 */
#include "bus_list_view.h"

#include <commctrl.h>

#include "framework/application.h"
#include "resource.h"

void PrepareCompanyList(HWND list, bool full_row) {
    ListView_EnableGroupView(list, TRUE);
    if (full_row) ListView_SetExtendedListViewStyleEx(list, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    RECT client{};
    GetClientRect(list, &client);
    std::wstring caption = LoadStringText(IDS_BUS_COMPANY_COLUMN);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = caption.data();
    // Leaves room for a vertical scroll bar: a 300-pixel client area with a 17-pixel bar gives a
    // 283-pixel column.
    column.cx = client.right - client.left - GetSystemMetrics(SM_CXVSCROLL);
    ListView_InsertColumn(list, 0, &column);
}

void InsertCompanyGroup(HWND list, int id, const std::wstring &header, int position) {
    // A local copy, because the group structure takes a non-const text pointer.
    std::wstring text = header;
    LVGROUP group{};
    group.cbSize = sizeof group;
    // With an empty header only the id and alignment are set, so the group has no header text.
    group.mask = LVGF_GROUPID | LVGF_ALIGN | (header.empty() ? 0u : LVGF_HEADER);
    group.iGroupId = id;
    group.uAlign = LVGA_HEADER_LEFT;
    if (!header.empty()) group.pszHeader = text.data();
    ListView_InsertGroup(list, position, &group);
}

int AppendCompany(HWND list, int group, const std::wstring &name, int code) {
    std::wstring text = name;
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_GROUPID;
    // The index is the current count, so the item always goes at the end.
    item.iItem = ListView_GetItemCount(list);
    item.pszText = text.data();
    item.lParam = code;
    item.iGroupId = group;
    return ListView_InsertItem(list, &item);
}

std::vector<int> CompanyCodes(HWND list) {
    std::vector<int> codes;
    const int count = ListView_GetItemCount(list);
    for (int i = 0; i < count; ++i) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        // An item that cannot be read is skipped, so the result can be shorter than the count.
        if (ListView_GetItem(list, &item)) codes.push_back(static_cast<int>(item.lParam));
    }
    return codes;
}
