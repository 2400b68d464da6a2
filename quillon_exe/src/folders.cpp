// The working folders: a fresh one per run, removed with all it holds.
#include <windows.h>
#include <shlwapi.h>

#include <cwctype>

#include "admin_folder.h"
#include "quillon_app.h"
#include "tree_removal.h"

namespace {

bool separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Only a full path of a folder below a root may be removed: an empty or
// relative path would reach the current folder or the current drive's root
// ("C:" and "C:\*" name the root), and "C:\x\.." is a root as well.
// Gives the full form that the removal then works on, or "" to refuse.
std::wstring removable_folder(const std::wstring &path) {
    const bool drive = path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && separator(path[2]);
    const bool unc = path.size() >= 2 && separator(path[0]) && separator(path[1]);
    if (!drive && !unc) return {};
    // Device and long-path forms ("\\?\C:\") hide their root from the checks below.
    if (unc && path.size() >= 3 && (path[2] == L'?' || path[2] == L'.')) return {};
    wchar_t full[MAX_PATH * 2];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
    if (!n || n >= MAX_PATH * 2 || PathIsRootW(full)) return {};
    std::wstring out(full, n);
    while (out.size() > 3 && separator(out.back())) out.pop_back();
    return PathIsRootW(out.c_str()) ? std::wstring() : out;
}

}  // namespace

bool CQuillonApp::NewTempName(const wchar_t *prefix, wchar_t (&path)[MAX_PATH]) {
    const wchar_t *from = L"CQuillonApp::CreateTempDirectory";
    wchar_t temp[MAX_PATH];
    // "." in its full form, so the folder can be removed again.
    if (!GetTempPathW(MAX_PATH, temp) && !GetFullPathNameW(L".", MAX_PATH, temp, nullptr)) lstrcpyW(temp, L".");
    if (!GetTempFileNameW(temp, prefix, 0, path)) {
        Log(from, L"GetTempFileName(%s, %s) failed. [%d]", temp, prefix, static_cast<int>(GetLastError()));
        return false;
    }
    if (!DeleteFileW(path)) {
        Log(from, L"DeleteFile(%s) failed. [%d]", path, static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}

bool CQuillonApp::CreateTempDirectory(const wchar_t *prefix, wchar_t (&path)[MAX_PATH], elevated::unique_handle *hold) {
    if (!NewTempName(prefix, path)) return false;
    // An administrator's folder only administrators can change: programs are
    // downloaded, checked and started there. A folder someone made under the
    // name first is never taken.
    elevated::admin_folder folder;
    const bool made = elevated::IsAdministrator() ? folder.Create(path, false) : CreateDirectoryW(path, nullptr) != FALSE;
    if (!made) {
        Log(L"CQuillonApp::CreateTempDirectory", L"CreateDirectory(%s) failed. [%d]", path, static_cast<int>(GetLastError()));
        return false;
    }
    // Held from its making on, and named as the system resolved it: the
    // user whose %TEMP% it is may rename what is not held there, or lead the
    // text path through a junction.
    if (folder.handle() && folder.resolved().size() < MAX_PATH) lstrcpyW(path, folder.resolved().c_str());
    if (hold) *hold = folder.TakeHold();
    return true;
}

bool CQuillonApp::RemoveDirectoryAll(const std::wstring &requested) {
    const wchar_t *from = L"CQuillonApp::RemoveDirectoryAll";
    Log(from, L"start. [lpszPath=\"%s\"]", requested.c_str());
    const std::wstring path = removable_folder(requested);
    if (path.empty()) return false;

    // Whatever cannot go now goes at the next restart (the running program itself).
    auto remove_later = [&](const std::wstring &item) {
        BOOL ok = MoveFileExW(item.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        if (ok)
            Log(from, L"MoveFileEx(%s) succeeded.", item.c_str());
        else
            Log(from, L"MoveFileEx(%s) failed. [%u]", item.c_str(), GetLastError());
    };
    // Never follows a link inside: an administrator's delete stays in this folder.
    elevated::removal_notes notes;
    notes.removed = [&](const std::wstring &item, bool folder) {
        Log(from, folder ? L"RemoveDirectory(%s) succeeded." : L"DeleteFile(%s) succeeded.", item.c_str());
    };
    notes.failed = [&](const std::wstring &item, bool folder, DWORD error) {
        Log(from, folder ? L"RemoveDirectory(%s) failed. [%u]" : L"DeleteFile(%s) failed. [%u]", item.c_str(), error);
        remove_later(item);
    };
    elevated::RemoveTree(path, notes);
    Log(from, L"end.");
    return true;
}

std::wstring CQuillonApp::NewDownloadPath(const std::wstring &name) {
    // A folder that this call created is nobody else's; the working files
    // ("lumet.dat", "update.dat", temporary files) never have a number as name.
    unsigned n = m_lastDownloadFolder.first == m_workDir ? m_lastDownloadFolder.second : 0;
    while (++n <= 100000) {
        const std::wstring folder = m_workDir + L"\\" + std::to_wstring(n);
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            m_lastDownloadFolder = {m_workDir, n};
            return folder + L"\\" + name;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            Log(L"CQuillonApp::NewDownloadPath", L"CreateDirectory(%s) failed. [%d]", folder.c_str(), static_cast<int>(error));
            return {};
        }
    }
    return {};
}
