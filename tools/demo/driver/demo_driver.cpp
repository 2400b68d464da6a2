// The demo's hands: runs inside the same Wine virtual desktop as the update
// client and answers its dialogs the way a person would, through window
// messages (press "開始"/"OK", leave the items of the selection ticked).
// Before each press it asks for a photograph: it creates OUT\ready-NAME and
// waits for OUT\taken-NAME, which the main job writes after `import`.
// It ends once the client has come and gone (and, with /planner, once the
// route planner's window is back); what each dialog said while its picture
// was taken goes to OUT\driver.txt (UTF-8), one "NAME<TAB>text" line per step.
//   demo_driver.exe OUT [/planner]
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "picture_caption.h"

namespace {

std::wstring out;
int step = 0;

std::wstring text_of(HWND window) {
    wchar_t text[2048] = L"";
    GetWindowTextW(window, text, 2048);
    return text;
}

bool exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void touch(const std::wstring &path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

void note(const std::wstring &name, std::wstring text) {
    for (auto &c : text)
        if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
    std::wstring line = name + L"\t" + text + L"\n";
    int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, bytes.data(), n, nullptr, nullptr);
    if (FILE *f = _wfopen((out + L"\\driver.txt").c_str(), L"ab")) {
        std::fputs(bytes.c_str(), f);
        std::fclose(f);
    }
}

// Numbered, so the pictures sort in the order a person saw them; noted
// with the text `read` gives at the moment of the picture (see picture_caption.h).
void photograph(const std::wstring &what, const std::function<std::wstring()> &read, DWORD settle_ms = 400) {
    wchar_t name[128];
    std::swprintf(name, 128, L"%02d-%ls", ++step, what.c_str());
    Sleep(settle_ms);  // let the dialog paint itself
    const std::wstring ready = out + L"\\ready-" + name, taken = out + L"\\taken-" + name;
    note(name, CaptionForPicture(read, [&] {
             DeleteFileW(taken.c_str());  // a picture taken again replaces the first
             touch(ready);
             for (int i = 0; i < 300 && !exists(taken); ++i) Sleep(50);
         }));
}

void photograph(const std::wstring &what, const std::wstring &text, DWORD settle_ms = 400) {
    photograph(what, [&] { return text; }, settle_ms);
}

void press(HWND dialog, int id) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id))); }

bool process_running(const wchar_t *exe) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    bool found = false;
    for (BOOL more = Process32FirstW(snap, &e); more && !found; more = Process32NextW(snap, &e))
        found = _wcsicmp(e.szExeFile, exe) == 0;
    CloseHandle(snap);
    return found;
}

struct seen_windows {
    std::set<HWND> handled;
    HWND download = nullptr;
    ULONGLONG download_since = 0;
    bool download_second = false;
    bool download_refused = false;
};

BOOL CALLBACK visit(HWND window, LPARAM l) {
    auto *seen = reinterpret_cast<seen_windows *>(l);
    if (!IsWindowVisible(window) || seen->handled.count(window)) return TRUE;
    const std::wstring caption = text_of(window);
    auto item = [&](int id) { return text_of(GetDlgItem(window, id)); };
    if (caption == L"確認" && GetDlgItem(window, IDOK)) {  // the launcher
        seen->handled.insert(window);
        photograph(L"launcher", [&] { return item(1000); });
        press(window, IDOK);
    } else if (caption == L"情報" && GetDlgItem(window, 1017)) {  // opening or closing information
        seen->handled.insert(window);
        bool closing = !IsWindowVisible(GetDlgItem(window, IDCANCEL));
        photograph(closing ? L"closing-information" : L"opening-information", [&] { return item(1013); });
        press(window, IDOK);
    } else if (caption == L"ソフトウェア・アップデート" && GetDlgItem(window, 1011)) {  // the selection
        seen->handled.insert(window);
        Sleep(300);
        HWND list = GetDlgItem(window, 1011);
        int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
        if (!IsWindowVisible(list) || count <= 0 || !IsWindowEnabled(GetDlgItem(window, IDOK))) {
            photograph(L"selection-nothing", [&] { return item(1023); });
            press(window, IDCANCEL);
        } else {
            photograph(L"selection", [&] {
                std::wstring items;
                for (int i = 0; i < count; ++i) {
                    wchar_t text[512] = L"";
                    if (SendMessageW(list, LB_GETTEXTLEN, i, 0) < 512)
                        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
                    items += (i ? L" | " : L"") + std::wstring(text);
                }
                return items;
            });
            press(window, IDOK);
        }
    } else if (caption == L"ファイルのダウンロードとアップデート") {  // downloads, then the update programs
        if (seen->download != window) {
            seen->download = window;
            seen->download_since = GetTickCount64();
            seen->download_second = false;
            seen->download_refused = false;
            photograph(L"download", [&] { return item(1013); });
        } else if (!seen->download_refused && item(1013).find(L"発行元の署名を確認できません") != std::wstring::npos) {
            // The publisher's signature is missing: the status shows it for 2 s.
            seen->download_refused = true;
            photograph(L"download-refused", [&] { return item(1013); }, 200);
        } else if (!seen->download_second && GetTickCount64() - seen->download_since > 3500) {
            seen->download_second = true;
            photograph(L"download-applying", [&] { return item(1013); });
        }
    } else if (caption == L"ファイルのダウンロード") {  // the start dialog: the query runs
        seen->handled.insert(window);
        // The query on loopback is quick: no time to wait for it.
        photograph(L"start", L"ただいまダウンロードのためのデータを取得中です。", 0);
    } else if (GetDlgItem(window, 0xFFFF) && (GetDlgItem(window, IDOK) || GetDlgItem(window, IDYES))) {
        // Any other message box (an error, or the installer asking): shown, then its default answer.
        seen->handled.insert(window);
        photograph(L"message", [&] { return caption + L": " + item(0xFFFF); });
        press(window, GetDlgItem(window, IDOK) ? IDOK : IDYES);
    }
    return TRUE;
}

}  // namespace

int drive(bool planner);

// The exit code also goes to OUT\driver.rc: the job that started us through
// the virtual desktop's explorer does not see our process end.
int wmain(int argc, wchar_t **argv) {
    if (argc < 2) {
        std::fwprintf(stderr, L"usage: demo_driver.exe OUT [/planner]\n");
        return 2;
    }
    out = argv[1];
    int code = drive(argc > 2 && _wcsicmp(argv[2], L"/planner") == 0);
    if (FILE *f = _wfopen((out + L"\\driver.rc.new").c_str(), L"wb")) {
        std::fprintf(f, "%d\n", code);
        std::fclose(f);
        MoveFileExW((out + L"\\driver.rc.new").c_str(), (out + L"\\driver.rc").c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    return code;
}

int drive(bool planner) {
    seen_windows seen;
    // The client appears (from the launcher, after its dialog, or from the planner).
    bool client_seen = false;
    ULONGLONG until = GetTickCount64() + 60000, quiet_since = 0;
    while (GetTickCount64() < until) {
        EnumWindows(visit, reinterpret_cast<LPARAM>(&seen));
        bool running = process_running(L"QUILLON.EXE");
        if (running) {
            client_seen = true;
            until = GetTickCount64() + 300000;  // a session may take a while; the job's own limit guards it
            quiet_since = 0;
        } else if (client_seen) {
            // Gone for good (a restart as administrator replaces one process with another).
            if (!quiet_since) quiet_since = GetTickCount64();
            if (GetTickCount64() - quiet_since > 2000) break;
        }
        Sleep(100);
    }
    if (!client_seen) {
        note(L"error", L"the update client never started");
        return 1;
    }
    if (planner) {
        HWND back = nullptr;
        for (int i = 0; i < 200 && !(back = FindWindowW(L"LinoraShadowWindowClass", nullptr)); ++i) Sleep(100);
        photograph(L"planner-restarted", back ? L"LinoraShadowWindowClass" : L"(no planner window)");
        if (!back) return 3;
        // Closed again as the client closes it, so the next run starts clean.
        Sleep(500);
        if (HWND main = FindWindowW(L"LinoraDemoMainWindow", nullptr)) PostMessageW(main, WM_USER + 99, 0, 0);
    }
    return 0;
}
