/* The operations of a package in one destination, and the package record. */
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "brevant_log.h"
#include "messages.h"
#include "operations.h"
#include "profile_text.h"
#include "settings_lock.h"
#include "rules.h"
#include "steps.h"

BOOL GetLastWriteTimeOfFile(const wchar_t *path, FILETIME *time) {
    const char *tag = "GetLastWriteTimeOfFile";
    LOGT(tag, L"Started: pszFilename=\"%s\"", path);
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        LOGT(tag, L"CreateFile() failed. [%u]", GetLastError());
        return FALSE;
    }
    BOOL ok = GetFileTime(h, NULL, NULL, time);
    DWORD error = GetLastError();
    CloseHandle(h);
    if (!ok) {
        LOGT(tag, L"GetFileTime() failed. [%u]", error);
        return FALSE;
    }
    FILETIME local;
    SYSTEMTIME s;
    if (FileTimeToLocalFileTime(time, &local) && FileTimeToSystemTime(&local, &s))
        LOGT(tag, L"GetFileTime() succeeded. [{wYear=%u, wMonth=%u, wDayOfWeek=%u, wDay=%u, wHour=%u, wMinute=%u, wSecond=%u, wMilliseconds=%u}]",
             s.wYear, s.wMonth, s.wDayOfWeek, s.wDay, s.wHour, s.wMinute, s.wSecond, s.wMilliseconds);
    else
        LOGT(tag, L"GetFileTime() succeeded. [{dwLowDateTime=%u, dwHighDateTime=%u}]", time->dwLowDateTime,
             time->dwHighDateTime);
    return TRUE;
}

BOOL SetLastWriteTimeOfFile(const wchar_t *path, const FILETIME *time) {
    const char *tag = "SetLastWriteTimeOfFile";
    LOGT(tag, L"Started: pszFilename=\"%s\", lpTime={dwLowDateTime=%u, dwHighDateTime=%u}", path, time->dwLowDateTime,
         time->dwHighDateTime);
    HANDLE h = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        LOGT(tag, L"CreateFile() failed. [%u]", GetLastError());
        return FALSE;
    }
    BOOL ok = SetFileTime(h, time, NULL, time);
    if (!ok) LOGT(tag, L"SetFileTime() failed. [%u]", GetLastError());
    CloseHandle(h);
    return ok;
}

static DWORD CALLBACK copy_progress(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD, HANDLE,
                                    HANDLE, LPVOID data) {
    HWND dialog = (HWND)data;
    MSG msg;
    if (dialog && PeekMessageW(&msg, dialog, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return PROGRESS_CONTINUE;
}

/* One file under two names (another spelling, a short name, a link): the
   volume and the file index say so, whatever the paths look like. */
static BOOL same_file(const wchar_t *a, const wchar_t *b) {
    BY_HANDLE_FILE_INFORMATION info[2];
    const wchar_t *paths[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        HANDLE h = CreateFileW(paths[i], FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               NULL, OPEN_EXISTING, 0, NULL);
        if (h == INVALID_HANDLE_VALUE) return FALSE;
        BOOL ok = GetFileInformationByHandle(h, &info[i]);
        CloseHandle(h);
        if (!ok) return FALSE;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

BOOL Copy(const wchar_t *src, const wchar_t *dst, HWND dialog) {
    const char *tag = "Copy";
    LOGT(tag, L"Started: pszSrcFname=\"%s\", pszDstFname=\"%s\"", src, dst);
    FILETIME time;
    if (!GetLastWriteTimeOfFile(src, &time)) {
        LOGT(tag, L"Finished: nResult=%d", 0);
        return FALSE;
    }
    if (same_file(src, dst)) {
        /* Deleting the destination would delete the source: nothing to do. */
        LOGT(tag, L"\"%s\" and \"%s\" are the same file.", src, dst);
        LOGT(tag, L"Finished: nResult=%d", 1);
        return TRUE;
    }
    if (PathFileExistsW(dst) && !DeleteFileW(dst)) LOGT(tag, L"DeleteFile(\"%s\") failed. [%u]", dst, GetLastError());
    for (;;) {
        if (CopyFileExW(src, dst, copy_progress, dialog, NULL, COPY_FILE_RESTARTABLE)) {
            SetLastWriteTimeOfFile(dst, &time);
            LOGT(tag, L"Finished: nResult=%d", 1);
            return TRUE;
        }
        DWORD error = GetLastError();
        wchar_t *text = NULL;
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                       error, 0, (LPWSTR)&text, 0, NULL);
        wchar_t fallback[32];
        swprintf(fallback, 32, L"%lu", error);
        const wchar_t *shown = text ? text : fallback;
        LOGT(tag, L"CopyFileEx(\"%s\", \"%s\") failed. [%s]", src, dst, shown);
        int answer = MessageBoxW(dialog, shown, NULL, MB_ICONWARNING | MB_ABORTRETRYIGNORE);
        if (text) LocalFree(text);
        if (answer == IDRETRY) continue;
        if (answer == IDIGNORE) {
            LOGT(tag, L"Ignored by user.");
            LOGT(tag, L"Finished: nResult=%d", 1);
            return TRUE;
        }
        LOGT(tag, L"Aborted by user.");
        LOGT(tag, L"Finished: nResult=%d", 3);
        return FALSE;
    }
}

BOOL Delete(const wchar_t *path) {
    const char *tag = "Delete";
    LOGT(tag, L"Started: pszFname=\"%s\"", path);
    if (!PathFileExistsW(path)) {
        LOGT(tag, L"PathFileExists(\"%s\") failed. [%u]", path, GetLastError());
        return TRUE;
    }
    if (DeleteFileW(path)) return TRUE;
    LOGT(tag, L"DeleteFile(\"%s\") failed. [%u]", path, GetLastError());
    if (MoveFileExW(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT)) return TRUE;
    LOGT(tag, L"MoveFileEx(\"%s\") failed. [%u]", path, GetLastError());
    return FALSE;
}

BOOL Exec(const wchar_t *command, const wchar_t *dst, const wchar_t *parameters, BOOL no_exit_code, HWND dialog) {
    const char *tag = "Exec";
    LOGT(tag, L"Started: pszCommand=\"%s\", pszDstPath=\"%s\", pszParam=\"%s\", bNoExitCode=%d", command, dst,
         parameters ? parameters : L"", no_exit_code);
    wchar_t text[520];
    if (!BuildParameterText(parameters, dst, text)) {
        LOGT(tag, L"The parameters are too long.");
        return FALSE;
    }
    wchar_t expanded[520];
    DWORD n = ExpandEnvironmentStringsW(command, expanded, 520);
    if (n == 0 || n > 520) {
        LOGT(tag, L"ExpandEnvironmentStrings(\"%s\") failed. [%u]", command, GetLastError());
        if (wcslen(command) >= 520) return FALSE;
        wcscpy(expanded, command);
    }
    LOGT(tag, L"ShellExecuteEx({lpFile=\"%s\", lpParameters=\"%s\"})", expanded, text);
    SHELLEXECUTEINFOW run = {};
    run.cbSize = sizeof run;
    /* No error box of the shell's own: the installer may run hidden, and a box
       nobody sees would hold the update for ever. The failure is logged. */
    run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    run.lpFile = expanded;
    run.lpParameters = text;
    run.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&run)) {
        LOGT(tag, L"ShellExecuteEx() failed. [%u]", GetLastError());
        return FALSE;
    }
    if (!run.hProcess) return FALSE;
    WaitForProcessExit(run.hProcess, INFINITE, dialog);
    DWORD code = 1;
    if (GetExitCodeProcess(run.hProcess, &code))
        LOGT(tag, L"GetExitCodeProcess() succeeded. [%u]", code);
    else
        LOGT(tag, L"GetExitCodeProcess() failed. [%u]", GetLastError());
    BOOL ok = no_exit_code || code == 0;
    CloseHandle(run.hProcess);
    LOGT(tag, L"Finished: bResult=%d", ok);
    return ok;
}

BOOL Shortcut(const wchar_t *shortcut, const wchar_t *dst, const wchar_t *file_name) {
    const char *tag = "Shortcut";
    LOGT(tag, L"Started: shortcut_path=\"%s\", file_folder=\"%s\", file_name=\"%s\"", shortcut, dst, file_name);
    const wchar_t *name = PathFindFileNameW(shortcut);
    const wchar_t *bad = wcspbrk(name, L"\\/:*?\"<>|");
    if (bad) {
        LOGT(tag, L"The shortcut name contains the prohibited character '%c'.", *bad);
        MessageBoxW(NULL, MSG_BAD_SHORTCUT_NAME, CAPTION_ERROR, MB_ICONERROR);
        return FALSE;
    }
    wchar_t folder[MAX_PATH];
    wcscpy(folder, shortcut);
    PathRemoveFileSpecW(folder);
    int made = SHCreateDirectory(NULL, folder);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) {
        LOGT(tag, L"SHCreateDirectory(\"%s\") failed. [%d]", folder, made);
        MessageBoxW(NULL, MSG_SHORTCUT_FOLDER_FAILED, CAPTION_ERROR, MB_ICONERROR);
        return FALSE;
    }
    wchar_t target[MAX_PATH];
    if (!PathCombineW(target, dst, file_name)) return FALSE;
    if (!PathFileExistsW(target)) {
        LOGT(tag, L"The shortcut source file \"%s\" does not exist.", target);
        return TRUE;
    }
    HRESULT hr = CoInitialize(NULL);
    if (FAILED(hr)) {
        LOGT(tag, L"CoInitialize() failed. [%d]", (int)hr);
        return FALSE;
    }
    BOOL ok = FALSE;
    IShellLinkW *link = NULL;
    IPersistFile *file = NULL;
    hr = CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkW, (void **)&link);
    if (FAILED(hr)) {
        LOGT(tag, L"CoCreateInstance() failed. [%d]", (int)hr);
    } else if (FAILED(hr = link->QueryInterface(IID_IPersistFile, (void **)&file))) {
        LOGT(tag, L"QueryInterface() failed. [%d]", (int)hr);
    } else {
        link->SetPath(target);
        /* ".lnk" only when the name has no extension ("Linora Ver.5" has one);
           the same rule as PathCchAddExtension, which Windows 7 lacks. */
        wchar_t path[MAX_PATH];
        wcscpy(path, shortcut);
        PathAddExtensionW(path, L".lnk");
        hr = file->Save(path, TRUE);
        if (FAILED(hr)) LOGT(tag, L"Save(\"%s\") failed. [%d]", path, (int)hr);
        ok = SUCCEEDED(hr);
    }
    if (file) file->Release();
    if (link) link->Release();
    CoUninitialize();
    return ok;
}

BOOL Log(const wchar_t *dst, const wchar_t *comment, const wchar_t *id) {
    const char *tag = "Log";
    LOGT(tag, L"Started: pszDstPath=\"%s\", pszCommentSrc=\"%s\", pszID=\"%s\"", dst, comment, id ? id : L"");
    wchar_t path[MAX_PATH];
    if (!PathCombineW(path, dst, L"update.log")) return FALSE;
    FILE *f = open_append_logged(tag, path);
    if (!f) return FALSE;
    SYSTEMTIME today;
    GetLocalTime(&today);
    wchar_t line[1024];
    BOOL ok = BuildUpdateLogLine(&today, id, comment, line);
    if (ok) {
        LOGT(tag, L"Append \"%s\".", line);
        char bytes[4096];
        int n = WideCharToMultiByte(CP_ACP, 0, line, -1, bytes, sizeof bytes, NULL, NULL);
        ok = n > 0 && fputs(bytes, f) >= 0 && fputs("\n", f) >= 0;
    }
    fclose(f);
    return ok;
}

BOOL Create(const wchar_t *folder) {
    const char *tag = "Create";
    LOGT(tag, L"Started: pszDname=\"%s\"", folder);
    int result = SHCreateDirectory(NULL, folder);
    LOGT(tag, L"Finished: nResult=%d", result);
    return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS;
}

/* The whole file, or FALSE; a file that does not exist is empty. */
static BOOL read_whole(const wchar_t *path, char **bytes, size_t *size) {
    *bytes = NULL;
    *size = 0;
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    LARGE_INTEGER length;
    BOOL ok = GetFileSizeEx(h, &length) && length.QuadPart < 0x40000000;
    DWORD got = 0;
    if (ok) *bytes = (char *)malloc((size_t)length.QuadPart + 1);
    ok = ok && *bytes && ReadFile(h, *bytes, (DWORD)length.QuadPart, &got, NULL) && got == (DWORD)length.QuadPart;
    CloseHandle(h);
    *size = got;
    if (!ok) {
        free(*bytes);
        *bytes = NULL;
    }
    return ok;
}

/* The file replaced whole: written beside it, flushed, then moved over it in
   one step, so that a crash leaves either the old file or the new one. */
static BOOL replace_whole(const char *tag, const wchar_t *path, const char *bytes, size_t size) {
    /* A file marked read-only stays as it is: Windows refuses the move over
       it, Wine does not, and the profile functions refuse it on both. */
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        LOGT(tag, L"\"%s\" is read-only.", path);
        return FALSE;
    }
    wchar_t temporary[MAX_PATH];
    if (swprintf(temporary, MAX_PATH, L"%ls.brevant-new", path) < 0) return FALSE;
    HANDLE h = CreateFileW(temporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        LOGT(tag, L"CreateFile(\"%s\") failed. [%u]", temporary, GetLastError());
        return FALSE;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(h, bytes, (DWORD)size, &written, NULL) && written == size && FlushFileBuffers(h);
    DWORD error = GetLastError();
    CloseHandle(h);
    if (!ok) {
        LOGT(tag, L"WriteFile(\"%s\") failed. [%u]", temporary, error);
    } else if (!MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        LOGT(tag, L"MoveFileEx(\"%s\", \"%s\") failed. [%u]", temporary, path, GetLastError());
        ok = FALSE;
    }
    if (!ok) DeleteFileW(temporary);
    return ok;
}

BOOL SetInstalled(const wchar_t *dst, const wchar_t *id) {
    const char *tag = "SetInstalled";
    LOGT(tag, L"Started: lpszPath=\"%s\", lpszID=\"%s\"", dst, id);
    wchar_t ini[MAX_PATH];
    if (!PathCombineW(ini, dst, L"VESTRA.INI")) return FALSE;
    /* From the read to the replace, so that the client's edit of the same
       file is neither lost nor loses ours. */
    HANDLE lock = SettingsLockTake();
    if (!lock) LOGT(tag, L"The settings file's lock could not be had; writing without it. [%u]", GetLastError());
    char *bytes;
    size_t size;
    if (!read_whole(ini, &bytes, &size)) {
        LOGT(tag, L"File \"%s\" could not be read. [%u]", ini, GetLastError());
        SettingsLockRelease(lock);
        return FALSE;
    }
    wchar_t value[1024] = L"";
    wchar_t *found = ProfileGetValue(bytes ? bytes : "", size, L"MAIN", L"INSTALLED");
    if (found) {
        wcsncpy(value, found, 1023);
        value[1023] = L'\0';
        free(found);
    }
    LOGT(tag, L"The value of the INSTALLED key is \"%s\".", value);
    wchar_t *merged = MergeInstalled(value, id);
    size_t new_size = 0;
    char *updated = merged ? ProfileSetValue(bytes ? bytes : "", size, L"MAIN", L"INSTALLED", merged, &new_size) : NULL;
    BOOL ok = updated != NULL;
    if (!ok) LOGT(tag, L"The INSTALLED key cannot be written into \"%s\".", ini);
    /* Unchanged bytes need no write (the id was there already). */
    if (ok && (new_size != size || memcmp(updated, bytes, size) != 0)) ok = replace_whole(tag, ini, updated, new_size);
    SettingsLockRelease(lock);
    if (ok) LOGT(tag, L"The value of the INSTALLED key has been updated to \"%s\".", merged);
    free(updated);
    free(merged);
    free(bytes);
    return ok;
}
