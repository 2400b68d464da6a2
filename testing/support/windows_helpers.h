// Driving the windows of a program under test with real window messages:
// find its window, read texts, press buttons, answer message boxes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

// The first visible top-level window of the process with that caption
// (any caption when empty), waited for up to timeout_ms; null when none came.
HWND wait_for_window(DWORD process_id, const std::wstring &caption, DWORD timeout_ms = 15000);

std::wstring window_text(HWND window);
std::wstring item_text(HWND dialog, int id);
// The text of a message box (its static text).
std::wstring message_box_text(HWND box);
// Presses a button of a dialog (IDOK, IDYES, IDNO, IDABORT, ...).
void press(HWND dialog, int button);
// Those of the buttons `ids` that are ticked (BM_GETCHECK), in the order given.
std::vector<int> ticked(HWND dialog, const std::vector<int> &ids);

struct box_answer {
    std::wstring caption;  // expected caption ("" for any)
    int button;            // what to press
    std::wstring text{};   // filled: what the box said
    bool seen = false;
};

// Answers the message boxes of a process in order, then waits for its end;
// returns its exit code, or -1000 when it did not end.
int answer_boxes_and_wait(HANDLE process, DWORD process_id, std::vector<box_answer> &answers, DWORD timeout_ms = 60000);

}  // namespace testing_support
