/* The operations of a package in one destination, and the package record. */
#include <windows.h>
#include <winternl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "brevant_log.h"
#include "messages.h"
#include "open_in_folder.h"
#include "resolved_path.h"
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

/* Creation and last-write time of an open file, logged under its path. */
static BOOL set_times(HANDLE h, const wchar_t *path, const FILETIME *time) {
    const char *tag = "SetLastWriteTimeOfFile";
    LOGT(tag, L"Started: pszFilename=\"%s\", lpTime={dwLowDateTime=%u, dwHighDateTime=%u}", path, time->dwLowDateTime,
         time->dwHighDateTime);
    BOOL ok = SetFileTime(h, time, NULL, time);
    if (!ok) LOGT(tag, L"SetFileTime() failed. [%u]", GetLastError());
    return ok;
}

/* One pending message of the dialog, so that it keeps painting during a long copy. */
static void pump_one(HWND dialog) {
    MSG msg;
    if (dialog && PeekMessageW(&msg, dialog, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

/* Copies what from holds (from where it stands) into to, one pending
   message of the dialog after each block, and flushes it; 0, or the
   system's error code. */
static DWORD copy_data(HANDLE from, HANDLE to, HWND dialog) {
    const DWORD error = elevated::CopyData(from, to, [](void *d) { pump_one((HWND)d); }, dialog);
    return error ? error : FlushFileBuffers(to) ? 0 : GetLastError();
}

static BOOL mark_for_deletion(HANDLE h, BOOL gone) {
    FILE_DISPOSITION_INFO disposition = {static_cast<BOOLEAN>(gone != FALSE)};
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

/* A target that someone holds open (the route planner its data, with others
   allowed to read and write) cannot be replaced by a rename; it is written
   into as it was before, through a handle opened by its name in the checked
   folder, and only when that handle shows a plain file with no other name:
   nothing is written into a file elsewhere. */
static DWORD copy_into_open_target(HANDLE copy, HANDLE folder, const wchar_t *dst, const FILETIME *time, HWND dialog) {
    elevated::open_request request;
    request.access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    request.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    request.disposition = FILE_OPEN;
    request.options = FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT;
    elevated::unique_handle target = elevated::OpenInFolder(folder, PathFindFileNameW(dst), request);
    BY_HANDLE_FILE_INFORMATION info;
    if (!target || !GetFileInformationByHandle(target.get(), &info)) return GetLastError();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || info.nNumberOfLinks != 1) return ERROR_ACCESS_DENIED;
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(copy, start, NULL, FILE_BEGIN) || !SetEndOfFile(target.get())) return GetLastError();
    DWORD error = copy_data(copy, target.get(), dialog);
    if (!error && !set_times(target.get(), dst, time)) error = GetLastError();
    return error;
}

/* The copy is written into a new file beside the target, made through the
   handle of the target's folder (held, and checked by the caller), and that
   file is then renamed over the target through the same handle: nothing is
   ever written into a file that someone put at the target's name (a second
   name of a file elsewhere, a link), and a copy that fails leaves the old
   file whole. Until the rename the new file is marked for deletion, so
   that not even a crash leaves it behind. The times follow the source's
   last-write time, the attributes the source's. 0, or the system's error
   code. */
static DWORD copy_through(const wchar_t *src, const wchar_t *dst, HANDLE folder, const FILETIME *time, HWND dialog) {
    if (!folder) return ERROR_PATH_NOT_FOUND;
    elevated::unique_handle from(CreateFileW(src, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL));
    BY_HANDLE_FILE_INFORMATION info;
    if (!from || !GetFileInformationByHandle(from.get(), &info)) return GetLastError();
    elevated::open_request make;
    make.access = GENERIC_READ | GENERIC_WRITE | DELETE;
    make.disposition = FILE_CREATE;
    make.options = FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT;
    elevated::unique_handle to;
    static unsigned made = 0;
    for (int attempt = 0; !to && attempt < 8; ++attempt) {
        wchar_t temporary[64];
        swprintf(temporary, 64, L"~brevant-%lx-%lx-%x.tmp", GetCurrentProcessId(), GetTickCount(), ++made);
        to = elevated::OpenInFolder(folder, temporary, make);
        if (!to && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    if (!to) return GetLastError();
    if (!mark_for_deletion(to.get(), TRUE)) return GetLastError();  /* no handle, no file */
    DWORD error = copy_data(from.get(), to.get(), dialog);
    if (!error && !set_times(to.get(), dst, time)) error = GetLastError();
    if (!error && !mark_for_deletion(to.get(), FALSE)) error = GetLastError();
    if (!error && !elevated::MoveIntoFolder(to.get(), folder, PathFindFileNameW(dst), TRUE)) {
        error = GetLastError();
        mark_for_deletion(to.get(), TRUE);
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
            const DWORD in_place = copy_into_open_target(to.get(), folder, dst, time, dialog);
            if (!in_place) LOGT("Copy", L"\"%s\" is held open: written into it.", dst);
            return in_place ? error : 0;
        }
    }
    if (error) {
        mark_for_deletion(to.get(), TRUE);
        return error;
    }
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                    FILE_ATTRIBUTE_ARCHIVE);
    if (basic.FileAttributes && !SetFileInformationByHandle(to.get(), FileBasicInfo, &basic, sizeof basic))
        LOGT("Copy", L"The attributes of \"%s\" could not be set. [%u]", dst, GetLastError());
    return 0;
}

BOOL Copy(const wchar_t *src, const wchar_t *dst, HANDLE folder, HWND dialog) {
    const char *tag = "Copy";
    LOGT(tag, L"Started: pszSrcFname=\"%s\", pszDstFname=\"%s\"", src, dst);
    FILETIME time;
    if (!GetLastWriteTimeOfFile(src, &time)) {
        LOGT(tag, L"Finished: nResult=%d", 0);
        return FALSE;
    }
    if (elevated::SameEntry(src, dst)) {
        /* One file under two names (another spelling, a short name, a link): nothing to do. */
        LOGT(tag, L"\"%s\" and \"%s\" are the same file.", src, dst);
        LOGT(tag, L"Finished: nResult=%d", 1);
        return TRUE;
    }
    /* The file there is replaced by the rename that ends the copy, not
       deleted first: a copy that fails, or is ignored, leaves it whole. */
    for (;;) {
        DWORD error = copy_through(src, dst, folder, &time, dialog);
        if (!error) {
            LOGT(tag, L"Finished: nResult=%d", 1);
            return TRUE;
        }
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

/* Each missing folder of path below the checked folder (held as folder,
   named folder_path) is made through the handle of the one above it, never
   through a link: a link put at a missing level meanwhile is refused, not
   followed. */
BOOL Create(const wchar_t *path, HANDLE folder, const wchar_t *folder_path) {
    const char *tag = "Create";
    LOGT(tag, L"Started: pszDname=\"%s\"", path);
    int result = ERROR_ALREADY_EXISTS;
    const size_t base = wcslen(folder_path);
    if (!folder || _wcsnicmp(path, folder_path, base) != 0 || (path[base] && path[base] != L'\\')) result = ERROR_PATH_NOT_FOUND;
    elevated::unique_handle level;
    HANDLE above = folder;
    for (const wchar_t *part = path + base; result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS;) {
        while (*part == L'\\') ++part;
        if (!*part) break;
        const wchar_t *end = wcschr(part, L'\\');
        const std::wstring name(part, end ? (size_t)(end - part) : wcslen(part));
        part += name.size();
        elevated::open_request request;
        request.access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
        request.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        request.disposition = FILE_CREATE;
        request.options = FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT;
        elevated::unique_handle next = elevated::OpenInFolder(above, name, request);
        if (next) {
            result = ERROR_SUCCESS;
        } else if (GetLastError() == ERROR_ALREADY_EXISTS) {
            request.disposition = FILE_OPEN;
            next = elevated::OpenInFolder(above, name, request);
            if (!next && GetLastError() == ERROR_DIRECTORY) {
                /* A file of that name: the last level counts as there, as it always did; any other blocks the path. */
                result = *part ? ERROR_PATH_NOT_FOUND : ERROR_ALREADY_EXISTS;
                break;
            }
            result = next ? ERROR_ALREADY_EXISTS : (int)GetLastError();
        } else {
            result = (int)GetLastError();
        }
        /* Made or found, it must be a folder of its own, by its handle and by
           the listing of the folder above (Wine opens what a link leads to
           even when asked for the link itself, and makes nothing new there). */
        BY_HANDLE_FILE_INFORMATION info;
        if (next && (!GetFileInformationByHandle(next.get(), &info) ||
                     ((info.dwFileAttributes | elevated::ListedAttributes(above, name)) & FILE_ATTRIBUTE_REPARSE_POINT))) {
            LOGT(tag, L"\"%s\" is a link: not followed.", name.c_str());
            result = ERROR_CANT_ACCESS_FILE;
        }
        level = std::move(next);
        above = level.get();
    }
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
    /* Made anew, never opened: a second name of a file elsewhere, or a link,
       put at the temporary name would otherwise be written through. */
    DeleteFileW(temporary);
    HANDLE h = CreateFileW(temporary, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                           NULL);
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
