// Shows each dialog of the client once, with sample content, for a picture
// of it: when a dialog is up it writes FOLDER\ready-NAME and waits for
// FOLDER\taken-NAME before closing it (dialog_shots.sh takes the pictures).
//   quillon_dialog_shots.exe FOLDER
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "client_log.h"
#include "download_dlg.h"
#include "info_dlg.h"
#include "quillon_app.h"
#include "resource.h"
#include "select_dlg.h"
#include "setup_dlg.h"
#include "start_dlg.h"
#include "windows_helpers.h"

namespace {

// The output folder from the command line; it is set before any shooting thread starts and is read
// by each of them.
std::wstring folder;
// Counts dialogs whose window never showed within 15 seconds; the shooting threads increment it,
// and it becomes the exit code.
std::atomic<int> failures = 0;

// Waits for the window, has its picture taken, then `close`s it.
std::thread shoot(const std::wstring &name, const std::wstring &caption, std::function<void(HWND)> prepare,
                  std::function<void(HWND)> close) {
    // The lambda captures by value, so the names and functions outlive the caller's temporaries;
    // each thread must be joined after its dialog's DoModal returns.
    return std::thread([=] {
        HWND found = testing_support::wait_for_window(GetCurrentProcessId(), caption, 15000);
        if (!found) {
            ++failures;
            return;
        }
        prepare(found);
        Sleep(700);  // drawn and settled
        // The ready file is created empty and closed at once: only its existence is the signal.
        CloseHandle(CreateFileW((folder + L"\\ready-" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        // Waits at most 600 × 50 ms, about 30 seconds, for the taken file, and closes the dialog
        // even if it never comes.
        for (int i = 0; i < 600 && GetFileAttributesW((folder + L"\\taken-" + name).c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
            Sleep(50);
        close(found);
    });
}

// Posted rather than sent, so the click is handled on the dialog's own thread, not on the shooting
// thread.
void press(HWND w, int id) { PostMessageW(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
void nothing(HWND) {}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    // Without a folder there is nowhere to signal, so the program exits with 2 before any dialog
    // shows.
    if (__argc < 2) return 2;
    folder = __wargv[1];
    INITCOMMONCONTROLSEX controls{sizeof controls, 0xFF};
    InitCommonControlsEx(&controls);
    CQuillonApp app;
    app.m_strAppName = L"ソフトウェア・アップデート";
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    app.m_workDir = temp;
    // GetTempPathW's result ends in a backslash, which is dropped here.
    if (app.m_workDir.back() == L'\\') app.m_workDir.pop_back();
    // Used when PEER_HTTP is not set.
    wchar_t peer[128] = L"127.0.0.1:9";
    GetEnvironmentVariableW(L"PEER_HTTP", peer, 128);
    // The transfer dialogs fetch this address and stay up until their closer clears app.m_cancel.
    const std::wstring slow = L"http://" + std::wstring(peer) + L"/stallbody/4";
    Setting setting;
    setting.proxyType = 0;

    {
        CSetupDlg d(nullptr);
        d.m_nProxyType = 2;
        d.m_strAddress = L"proxy.example.jp";
        d.m_nPort = 8080;
        d.m_bSaveFiles = 1;
        d.m_strSaveFolder = L"C:\\Linora\\保存";
        std::thread t = shoot(L"129-setup", L"通信設定", nothing, [](HWND w) { press(w, IDCANCEL); });
        d.DoModal();
        t.join();
    }
    {
        update_dat answer;
        CStartDlg d(nullptr);
        d.m_strUrl = slow;
        d.m_pSetting = &setting;
        d.m_pUpdateDat = &answer;
        // No button closes this dialog: clearing app.m_cancel ends it.
        std::thread t = shoot(L"130-start", L"ファイルのダウンロード",
                              [](HWND w) { SendDlgItemMessageW(w, IDC_PROGRESS, PBM_SETPOS, 20, 0); },
                              [&](HWND) { app.m_cancel = 0; });
        d.DoModal();
        t.join();
    }
    {
        update_dat answer;
        // The very long first title gives the list a line wider than the box.
        for (const wchar_t *title : {L"時刻表データ 2026年12月改正版 (全国版・私鉄とバスを含むとても長い名前の更新プログラム)",
                                     L"路線バスデータ", L"プログラム修正 6.3.1.2"})
            answer.updaters.push_back({title, {}, false});
        CSelectDlg d(nullptr);
        d.m_pUpdateDat = &answer;
        std::thread t = shoot(L"131-select", L"ソフトウェア・アップデート", nothing, [](HWND w) { press(w, IDCANCEL); });
        d.DoModal();
        t.join();
    }
    {
        // An answer with no updaters shows the list empty.
        update_dat answer;
        CSelectDlg d(nullptr);
        d.m_pUpdateDat = &answer;
        std::thread t = shoot(L"131-select-nothing", L"ソフトウェア・アップデート", nothing, [](HWND w) { press(w, IDCANCEL); });
        d.DoModal();
        t.join();
    }
    {
        update_dat::updater u{L"時刻表データ 2026年12月", {{slow, 1000}}, false};
        CDownloadDlg d(nullptr);
        d.m_pSetting = &setting;
        d.m_updaters.push_back(&u);
        std::thread t = shoot(
            L"132-download", L"ファイルのダウンロードとアップデート",
            [](HWND w) {
                // WM_USER + 1 with wParam 3 sets the first bar to 40, and WM_USER + 2 sets the
                // second bar to 20.
                SendMessageW(w, WM_USER + 1, 3, 40);
                SendMessageW(w, WM_USER + 2, 20, 0);
            },
            [&](HWND) { app.m_cancel = 0; });
        d.DoModal();
        t.join();
    }
    // With 1 the dialog has a Cancel button and the opening text, with 0 only OK and the closing
    // text.
    for (int with_cancel : {1, 0}) {
        CInfoDlg d(with_cancel, nullptr);
        d.m_strMessage = LoadStringText(with_cancel ? IDS_OPEN_INFO : IDS_CLOSE_INFO);
        std::thread t = shoot(with_cancel ? L"133-info-opening" : L"133-info-closing", L"情報", nothing,
                              [](HWND w) { press(w, IDOK); });
        d.DoModal();
        t.join();
    }
    {
        // AppMessageBox runs modally on this thread, so the shooting thread closes it by pressing
        // OK.
        std::thread t = shoot(L"602-rerun", L"ソフトウェア・アップデート", nothing, [](HWND w) { press(w, IDOK); });
        AppMessageBox(nullptr, FormatText(LoadStringText(IDS_RERUN_PROGRAM).c_str(), L"C:\\Linora\\UpdateProgram\\upd_2612.exe"),
                      MB_OK | MB_ICONEXCLAMATION);
        t.join();
    }
    // Zero only when every dialog's window was found.
    return failures.load();
}
