// The working folders: a fresh one per run, removed with all it holds.
#include <windows.h>
#include <shlwapi.h>

#include "quillon_app.h"

bool CQuillonApp::CreateTempDirectory(const wchar_t *prefix, wchar_t (&path)[MAX_PATH]) {
    const wchar_t *from = L"CQuillonApp::CreateTempDirectory";
    wchar_t temp[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, temp)) lstrcpyW(temp, L".");
    if (!GetTempFileNameW(temp, prefix, 0, path)) {
        Log(from, L"GetTempFileName(%s, %s) failed. [%d]", temp, prefix, static_cast<int>(GetLastError()));
        return false;
    }
    if (!DeleteFileW(path)) {
        Log(from, L"DeleteFile(%s) failed. [%d]", path, static_cast<int>(GetLastError()));
        return false;
    }
    if (!CreateDirectoryW(path, nullptr)) {
        Log(from, L"CreateDirectory(%s) failed. [%d]", path, static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}

bool CQuillonApp::RemoveDirectoryAll(const std::wstring &path) {
    const wchar_t *from = L"CQuillonApp::RemoveDirectoryAll";
    Log(from, L"start. [lpszPath=\"%s\"]", path.c_str());
    if (PathIsRootW(path.c_str())) return false;

    // Whatever cannot go now goes at the next restart (the running program itself).
    auto remove_later = [&](const std::wstring &item) {
        BOOL ok = MoveFileExW(item.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        if (ok)
            Log(from, L"MoveFileEx(%s) succeeded.", item.c_str());
        else
            Log(from, L"MoveFileEx(%s) failed. [%u]", item.c_str(), GetLastError());
    };

    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring item = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveDirectoryAll(item);
            } else if (DeleteFileW(item.c_str())) {
                Log(from, L"DeleteFile(%s) succeeded.", item.c_str());
            } else {
                Log(from, L"DeleteFile(%s) failed. [%u]", item.c_str(), GetLastError());
                remove_later(item);
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    if (RemoveDirectoryW(path.c_str())) {
        Log(from, L"RemoveDirectory(%s) succeeded.", path.c_str());
    } else {
        Log(from, L"RemoveDirectory(%s) failed. [%u]", path.c_str(), GetLastError());
        remove_later(path);
    }
    Log(from, L"end.");
    return true;
}
