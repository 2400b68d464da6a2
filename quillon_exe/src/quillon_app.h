// The update client's application object: everything happens inside
// InitInstance, which always returns FALSE so no message loop is entered.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>
#include <utility>

#include "admin_folder.h"
#include "command_line_info.h"
#include "framework/application.h"
#include "logging.h"
#include "settings.h"
#include "update_dat.h"

class CQuillonApp : public CWinApp {
public:
    CQuillonApp();
    ~CQuillonApp() override;

    BOOL InitInstance() override;

    // "origin| message" to the log file and the debugger; %s takes wide strings.
    void Log(const wchar_t *origin, const wchar_t *format, ...);

    // Run modes.
    int DoAction(const std::wstring &title, HWND owner, bool rescue);
    int DoBus(const std::wstring &title, HWND owner);
    int DoBusReinstall(const std::wstring &title, HWND owner);
    int DoCheck();
    int DoSetup(HWND owner);

    void ReadSetting(Setting &setting);
    // A body that passes `limit` bytes is stopped at once; the transfer then
    // fails with transfer_over_size, not as the user's cancel.
    int Download(const std::wstring &url, const std::wstring &file, const Setting &setting, HWND window, UINT message,
                 std::uint64_t limit = no_size_limit);
    static constexpr std::uint64_t no_size_limit = ~0ull;
    static constexpr int transfer_over_size = 100;
    int DumpUpdateDat(const update_dat &answer);

    // hold: where an administrator's folder is handed over held (path is
    // then its resolved form); left empty otherwise.
    bool CreateTempDirectory(const wchar_t *prefix, wchar_t (&path)[MAX_PATH], elevated::unique_handle *hold = nullptr);
    bool RemoveDirectoryAll(const std::wstring &path);
    // A path for a downloaded file of that name in a new numbered folder of
    // the working folder, so it meets neither another download nor a working
    // file while the program keeps its name; "" when no folder can be made.
    std::wstring NewDownloadPath(const std::wstring &name);
    // The working folder and the number of the last download folder made in
    // it: the next search starts after it, not at 1 again for every file.
    std::pair<std::wstring, unsigned> m_lastDownloadFolder;

    logcoreheader *m_core = nullptr;
    volatile int m_cancel = -1;  // 1 while a transfer may go on; 0 after the user's cancel
    wchar_t m_result = 0;        // `result` of the last answer
    bool m_bU3 = false;
    bool m_bModeless = false;
    bool m_bForce = false;
    std::wstring m_workDir;
    std::wstring m_userAgent = L"Quillon/1.0";

    // Starts this program again elevated, from a copy in a "QLD" folder that is
    // removed again when the copy cannot be started. launch: the shell's start.
    bool RunElevated(BOOL(WINAPI *launch)(SHELLEXECUTEINFOW *) = ShellExecuteExW);

    // Starts the owner program again: with its token, else through the shell.
    void RestartOwner(const std::wstring &owner_name, const std::wstring &options, HANDLE token);

private:
    // The single-instance mutex, or null to end; foreign: the name was taken by someone else's object.
    HANDLE DoIExist(bool &foreign);
    // may_fall_back: a log that cannot be opened goes to the temporary folder.
    void OpenLogFile(const std::wstring &path, bool may_fall_back);
    // A free name for a folder in the temporary folder (as GetTempFileName gives it).
    bool NewTempName(const wchar_t *prefix, wchar_t (&path)[MAX_PATH]);
    void ReadUserAgent();
    std::wstring GetOwnerModuleName(HWND owner, DWORD &process_id);
    HANDLE GetOwnerToken(DWORD process_id);
};

// The running application object.
CQuillonApp &TheApp();

// The folder of the running executable, with its trailing backslash.
std::wstring ModuleFolder();
