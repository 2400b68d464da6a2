// The report-style, grouped company lists of the bus dialogs: one column
// "会社名", groups of companies, item data = company code.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "text_convert.h"

// Group view on, full-row selection when asked for, one column as wide as
// the client area minus a vertical scroll bar.
void PrepareCompanyList(HWND list, bool full_row);
// A group with that id and header ("" for none) at `position` among the groups.
void InsertCompanyGroup(HWND list, int id, const std::wstring &header, int position);
// Appends a company to the group; its index, -1 when it could not.
int AppendCompany(HWND list, int group, const std::wstring &name, int code);
// The company codes of the items, in item order.
std::vector<int> CompanyCodes(HWND list);

// A text field of a library record, widened from the ANSI code page; a field
// that fills its whole room without a NUL ends there.
template <std::size_t N>
std::wstring FieldText(const char (&field)[N]) {
    return FromAnsi(std::string_view(field, strnlen(field, N)));
}
