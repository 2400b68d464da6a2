// Reading and changing list boxes and list views of another process through
// window messages; list-view messages carry pointers, so their records live
// in memory allocated in that process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

struct control_line {
    std::wstring text;
    LPARAM data = 0;
    bool selected = false;
};

std::vector<control_line> list_box_lines(HWND list);
// Selects exactly the given lines of a list box and tells its dialog, as a click would.
void select_list_box_lines(HWND dialog, int id, const std::vector<int> &lines);

std::vector<control_line> list_view_lines(HWND list);
// Selects exactly the given items of a list view.
void select_list_view_items(HWND list, const std::vector<int> &items);

// Whether any pixel of the window on screen is pure-ish red.
bool shows_red(HWND window);

}  // namespace testing_support
