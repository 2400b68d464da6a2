/*
 * Runs a program inside a Wine virtual desktop of its own by starting explorer.exe with
 * /desktop=NAME,1024x768 followed by the program's command line. A test can then find windows on
 * that desktop by caption, photograph the display into the build tree's screenshots folder, and
 * wait for the desktop to close. Window searches and the destructor's cleanup each run on a
 * short-lived thread switched to that desktop, because the test's own thread stays on its own
 * desktop. A screenshot is made by a host shell command and is detected by polling until the
 * finished file appears.
 */
#include "desktop_screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "test_support.h"
#include "windows_helpers.h"

namespace testing_support {

namespace {

// Wine's own mapping of a Windows path to the host's.
std::string unix_path(const std::wstring &path) {
    using to_unix = char *(CDECL *)(const wchar_t *);
    // wine_get_unix_file_name is looked up at run time; outside Wine the lookup gives null, so an
    // empty string comes back, which screenshot() treats as failure.
    auto convert = reinterpret_cast<to_unix>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) return {};
    char *unix_name = convert(path.c_str());
    if (!unix_name) return {};
    std::string result(unix_name);
    HeapFree(GetProcessHeap(), 0, unix_name);
    return result;
}

// Passed to EnumWindows through its LPARAM: caption points at the caller's string, and found stays
// null until a window matches.
struct caption_search {
    const std::wstring *caption;
    HWND found;
};

// Returning FALSE stops the enumeration at the first visible top-level window whose text equals
// the caption exactly, so among duplicate captions the first listed wins.
BOOL CALLBACK match_caption(HWND window, LPARAM l) {
    auto *s = reinterpret_cast<caption_search *>(l);
    if (IsWindowVisible(window) && window_text(window) == *s->caption) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

// Gathers each distinct process id that owns a top-level window; id 0 is skipped, and duplicates
// are dropped by a linear search.
BOOL CALLBACK collect_owner(HWND window, LPARAM l) {
    auto *owners = reinterpret_cast<std::vector<DWORD> *>(l);
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    if (id && std::find(owners->begin(), owners->end(), id) == owners->end()) owners->push_back(id);
    return TRUE;
}

}  // namespace

// Cuts the running program's path, e.g. BUILD\bin\tests.exe, to BUILD\bin, then to BUILD, and
// appends \screenshots; CreateDirectoryW just fails when the folder already exists.
std::wstring screenshot_folder() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring bin(self);
    bin.resize(bin.find_last_of(L'\\'));  // BUILD\bin
    std::wstring folder = bin.substr(0, bin.find_last_of(L'\\')) + L"\\screenshots";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// explorer_ starts its process in the initializer, so the program has been launched once the
// constructor returns.
desktop_run::desktop_run(const std::wstring &desktop, const std::wstring &command_line, const std::wstring &folder)
    : desktop_(desktop),
      explorer_(L"C:\\windows\\system32\\explorer.exe", L"/desktop=" + desktop + L",1024x768 " + command_line, folder) {}

desktop_run::~desktop_run() {
    // wait(0) returns -1 only while explorer is still running (or when it never started), so
    // cleanup happens only for a desktop that is still up.
    if (!explorer_.started() || explorer_.wait(0) != -1) return;
    // A test that failed half-way: end the programs still showing windows
    // there, so that nothing lingers; the desktop's explorer goes with
    // explorer_.
    std::vector<DWORD> owners;
    // The thread fills owners by reference and is joined before the loop reads it, so no locking
    // is needed.
    std::thread([&] {
        if (HDESK desk = OpenDesktopW(desktop_.c_str(), 0, FALSE, GENERIC_ALL)) {
            if (SetThreadDesktop(desk)) EnumWindows(collect_owner, reinterpret_cast<LPARAM>(&owners));
            CloseDesktop(desk);
        }
    }).join();
    for (DWORD id : owners) {
        // The test process and explorer are skipped: explorer is ended by explorer_'s own
        // destructor, which runs after this body.
        if (id == GetCurrentProcessId() || id == explorer_.id()) continue;
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, id)) {
            TerminateProcess(p, 1);
            CloseHandle(p);
        }
    }
}

HWND desktop_run::wait_for_window(const std::wstring &caption, DWORD timeout_ms) const {
    // The deadline is checked after each attempt, so even a timeout of 0 makes one search; each
    // later attempt follows after about 100 ms.
    ULONGLONG until = GetTickCount64() + timeout_ms;
    do {
        // Wine lists another desktop's windows only to a thread on that desktop.
        caption_search s{&caption, nullptr};
        std::thread([&] {
            if (HDESK desk = OpenDesktopW(desktop_.c_str(), 0, FALSE, GENERIC_ALL)) {
                if (SetThreadDesktop(desk)) EnumWindows(match_caption, reinterpret_cast<LPARAM>(&s));
                CloseDesktop(desk);
            }
        }).join();
        if (s.found) return s.found;
        Sleep(100);
    } while (GetTickCount64() < until);
    return nullptr;
}

std::wstring desktop_run::screenshot(const std::wstring &name) const {
    std::wstring target = screenshot_folder() + L"\\" + name + L".png";
    // An older picture of the same name is removed first, so the polling below cannot mistake it
    // for the new one.
    DeleteFileW(target.c_str());
    std::string unix_target = unix_path(target);
    if (unix_target.empty()) return {};
    // Wine starts host programs but gives no handle to wait on: the file
    // appears under its final name only once it is complete.
    std::string shell = "/bin/sh -c \"import -window root -crop 1024x768+0+0 +repage 'png:" + unix_target +
                        ".part' && mv '" + unix_target + ".part' '" + unix_target + "'\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Both handles are closed at once; completion is seen only through the file appearing under
    // its final name.
    if (!CreateProcessA(nullptr, shell.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return {};
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    // 200 polls of 100 ms give the capture about 20 s before an empty string is returned.
    for (int i = 0; i < 200; ++i) {
        if (file_exists(target)) return target;
        Sleep(100);
    }
    return {};
}

// True only if explorer was started and ended within the timeout, since wait() returns -1 on a
// timeout.
bool desktop_run::wait_closed(DWORD timeout_ms) { return explorer_.started() && explorer_.wait(timeout_ms) != -1; }

}  // namespace testing_support
