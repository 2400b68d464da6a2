#include "file_replace.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>

namespace {

std::wstring folder_of(const std::wstring &path) {
    std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash + 1);
}

// A file marked read-only stays as it is: Windows refuses to move a file
// over it, Wine does not, and the platform's own writes refuse it on both.
bool read_only(const std::wstring &path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
}

// A new empty file in the same folder, so the final move is a rename.
std::wstring new_file_beside(const std::wstring &path) {
    if (read_only(path)) return {};
    wchar_t name[MAX_PATH];
    if (!GetTempFileNameW(folder_of(path).c_str(), L"QLN", 0, name)) return {};
    return name;
}

bool flush(const std::wstring &file) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BOOL ok = FlushFileBuffers(h);
    DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
    return ok != FALSE;
}

// Puts `fresh` in the place of `path`; a reader holding the old file for a
// moment gets a few more tries. Removes `fresh` when it cannot.
bool move_into_place(const std::wstring &fresh, const std::wstring &path) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        DWORD error = GetLastError();
        if (attempt >= 4 || (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION && error != ERROR_ACCESS_DENIED)) {
            DeleteFileW(fresh.c_str());
            SetLastError(error);
            return false;
        }
        Sleep(50);
    }
}

}  // namespace

bool ReplaceFileWith(const std::wstring &path, const std::string &bytes) {
    const std::wstring fresh = new_file_beside(path);
    if (fresh.empty()) return false;
    HANDLE h = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = h != INVALID_HANDLE_VALUE;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20)), written = 0;
        ok = WriteFile(h, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    ok = ok && FlushFileBuffers(h);
    DWORD error = GetLastError();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!ok) {
        DeleteFileW(fresh.c_str());
        SetLastError(error);
        return false;
    }
    return move_into_place(fresh, path);
}

bool ReplaceFileWithCopy(const std::wstring &source, const std::wstring &path) {
    const std::wstring fresh = new_file_beside(path);
    if (fresh.empty()) return false;
    if (!CopyFileW(source.c_str(), fresh.c_str(), FALSE) || !flush(fresh)) {
        DWORD error = GetLastError();
        DeleteFileW(fresh.c_str());
        SetLastError(error);
        return false;
    }
    return move_into_place(fresh, path);
}
