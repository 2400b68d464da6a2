/* Starting a program as the desktop user, and waiting for a process. */
#include <windows.h>
#include <shlwapi.h>
#include <stdio.h>
#include <wchar.h>

#include "brevant_log.h"
#include "rules.h"
#include "steps.h"

// Starts program with a primary token duplicated from the process that owns the shell window, so
// it runs as that process's user rather than this one's, and does not wait for it. Returns 0 on
// success, -1, -2, 253 or 252 for the token step that failed, and 251 for a path too long or a
// failed CreateProcessWithTokenW.
int StartProcess(const wchar_t *program) {
    const char *tag = "StartProcess";
    LOGT(tag, L"Started: pszProgramName=\"%s\"", program);
    HWND shell = GetShellWindow();
    if (!shell) {
        LOGT(tag, L"GetShellWindow() failed.");
        return -1;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(shell, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (!process) {
        LOGT(tag, L"OpenProcess(%u) failed. [%u]", pid, GetLastError());
        return -2;
    }
    HANDLE token = NULL, primary = NULL;
    if (!OpenProcessToken(process, TOKEN_DUPLICATE, &token)) {
        LOGT(tag, L"OpenProcessToken() failed. [%u]", GetLastError());
        CloseHandle(process);
        return 253;
    }
    if (!DuplicateTokenEx(token, TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT |
                                     TOKEN_ADJUST_SESSIONID,
                          NULL, SecurityImpersonation, TokenPrimary, &primary)) {
        LOGT(tag, L"DuplicateTokenEx() failed. [%u]", GetLastError());
        CloseHandle(token);
        CloseHandle(process);
        return 252;
    }
    // Only the primary token is needed from here; it is closed on every path below.
    CloseHandle(token);
    CloseHandle(process);

    wchar_t command[MAX_PATH + 2], folder[MAX_PATH];
    /* Our own quoting: PathQuoteSpacesW leaves a path of 257 characters and
       more unquoted, and its blanks would split it into arguments. */
    if (wcslen(program) >= MAX_PATH || !QuoteSpaces(program, command, MAX_PATH + 2)) {
        LOGT(tag, L"The path is too long.");
        CloseHandle(primary);
        return 251;
    }
    // It fits because program was checked to be shorter than MAX_PATH. The working folder is
    // program's own: C:\V\a.exe gives C:\V.
    wcscpy(folder, program);
    PathRemoveFileSpecW(folder);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    int result = 0;
    if (CreateProcessWithTokenW(primary, 0, NULL, command, 0, NULL, folder, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        LOGT(tag, L"CreateProcessWithTokenW(\"%s\", \"%s\") failed. [%u]", command, folder, GetLastError());
        result = 251;
    }
    CloseHandle(primary);
    return result;
}

// Waits for process, waking every 50 ms, and pumps window's messages meanwhile when a window is
// given. TRUE only when the process is signaled. The limit is checked after each wake, so it can
// be exceeded by one interval plus message handling.
BOOL WaitForProcessExit(HANDLE process, DWORD milliseconds, HWND window) {
    const char *tag = "WaitForProcessExit";
    LOGT(tag, L"Started: dwMilliseconds=%u", milliseconds);
    ULONGLONG start = GetTickCount64();
    for (;;) {
        /* Wake for the process or for the window's messages, whichever comes. */
        DWORD r = MsgWaitForMultipleObjects(1, &process, FALSE, 50, window ? QS_ALLINPUT : 0);
        if (r == WAIT_OBJECT_0) return TRUE;
        if (r == WAIT_FAILED) {
            LOGT(tag, L"WaitForSingleObject() failed. [%u]", GetLastError());
            return FALSE;
        }
        ULONGLONG passed = GetTickCount64() - start;
        if (milliseconds != INFINITE && (passed > milliseconds || passed > 0xFFFFFFFFull)) {
            LOGT(tag, L"The specified time has elapsed.");
            return FALSE;
        }
        MSG msg;
        // With window NULL the wake mask above is 0 and no messages are taken.
        while (window && PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}
