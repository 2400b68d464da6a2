/*
 * Finds and drives windows of another process for tests: polling searches for a visible top-level
 * window by process and caption, text read through WM_GETTEXT, button clicks and check states
 * through dialog messages. answer_boxes_and_wait combines these to answer a queue of message boxes
 * in order and then wait for the process to end. Every wait is bounded by a deadline from
 * GetTickCount64, so a missing window or a hung process gives null or -1000 instead of blocking.
 */
#include "windows_helpers.h"

namespace testing_support {

namespace {

struct search {
    DWORD process_id;
    const std::wstring *caption;
    HWND found;
};

BOOL CALLBACK match(HWND window, LPARAM l) {
    auto *s = reinterpret_cast<search *>(l);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // Windows of other processes and hidden ones are skipped; an empty caption matches any visible
    // window of the process.
    if (pid != s->process_id || !IsWindowVisible(window)) return TRUE;
    if (!s->caption->empty() && window_text(window) != *s->caption) return TRUE;
    s->found = window;
    return FALSE;
}

}  // namespace

HWND wait_for_window(DWORD process_id, const std::wstring &caption, DWORD timeout_ms) {
    // One search is always made; later ones follow every 50 ms until the deadline.
    ULONGLONG until = GetTickCount64() + timeout_ms;
    do {
        search s{process_id, &caption, nullptr};
        EnumWindows(match, reinterpret_cast<LPARAM>(&s));
        if (s.found) return s.found;
        Sleep(50);
    } while (GetTickCount64() < until);
    return nullptr;
}

std::wstring window_text(HWND window) {
    wchar_t text[4096];
    // WM_GETTEXT works across processes, GetWindowText may not.
    LRESULT n = SendMessageW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
    // n counts the characters copied, without the null, so a window with no text gives an empty
    // string and longer text comes back cut short.
    return std::wstring(text, static_cast<std::size_t>(n));
}

std::wstring item_text(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item ? window_text(item) : std::wstring();
}

std::wstring message_box_text(HWND box) { return item_text(box, 0xFFFF); }

void press(HWND dialog, int button) {
    // Posted rather than sent, so the caller is not blocked while the dialog handles the click,
    // e.g. when it closes a modal box.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

std::vector<int> ticked(HWND dialog, const std::vector<int> &ids) {
    std::vector<int> out;
    for (int id : ids)
        if (SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED) out.push_back(id);
    return out;
}

// Answers are handled in order; each looks for its box until the shared deadline passes or the
// process ends, and a box not found stops the rest, leaving their seen flags as they were.
int answer_boxes_and_wait(HANDLE process, DWORD process_id, std::vector<box_answer> &answers, DWORD timeout_ms) {
    ULONGLONG until = GetTickCount64() + timeout_ms;
    for (box_answer &a : answers) {
        HWND box = nullptr;
        while (!box && GetTickCount64() < until && WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
            box = wait_for_window(process_id, a.caption, 200);
        if (!box) break;
        Sleep(100);  // let it finish drawing before reading it
        a.text = message_box_text(box);
        a.seen = true;
        press(box, a.button);
        // Wait for this box to go before looking for the next one.
        for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(20);
    }
    // Whatever is left of the same deadline goes to waiting for the exit; -1000 means the process
    // did not end in time.
    ULONGLONG left = GetTickCount64() < until ? until - GetTickCount64() : 0;
    if (WaitForSingleObject(process, static_cast<DWORD>(left)) != WAIT_OBJECT_0) return -1000;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
}

}  // namespace testing_support
