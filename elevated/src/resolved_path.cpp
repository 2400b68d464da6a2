#include "resolved_path.h"

#include <cwchar>

namespace elevated {

std::wstring PlainPath(const std::wstring &path) {
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
    return path;
}

std::wstring FinalPathOf(HANDLE h) {
    std::wstring out(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (!n) return L"";
        if (n < out.size()) {
            out.resize(n);
            return PlainPath(out);
        }
        out.assign(n + 1, L'\0');
    }
    return L"";
}

bool ResolvedInside(const std::wstring &folder, const std::wstring &path) {
    std::wstring base = folder;
    while (!base.empty() && base.back() == L'\\') base.pop_back();
    if (base.empty() || path.size() <= base.size() + 1 || path[base.size()] != L'\\') return false;
    return _wcsnicmp(path.c_str(), base.c_str(), base.size()) == 0;
}

namespace {

// The long form of a full path (short "PROGRA~1" parts spelled out), where it exists.
std::wstring long_full_path(const std::wstring &path) {
    wchar_t full[MAX_PATH * 2], long_form[MAX_PATH * 2];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
    if (!n || n >= MAX_PATH * 2) return L"";
    DWORD m = GetLongPathNameW(full, long_form, MAX_PATH * 2);
    return m && m < MAX_PATH * 2 ? long_form : full;
}

bool resolves_to(HANDLE h, const std::wstring &expected) {
    const std::wstring resolved = FinalPathOf(h);
    return !resolved.empty() && !expected.empty() && _wcsicmp(resolved.c_str(), expected.c_str()) == 0;
}

}  // namespace

unique_handle OpenForAppend(const std::wstring &path) {
    // The folder first: a file is not even made where a link would put it.
    const std::wstring full = long_full_path(path);
    const std::size_t slash = full.find_last_of(L'\\');
    if (slash == std::wstring::npos) return unique_handle();
    std::wstring folder = full.substr(0, slash);
    if (folder.size() == 2) folder += L'\\';  // a drive's root
    unique_handle parent(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!parent || !resolves_to(parent.get(), folder)) return unique_handle();
    unique_handle h(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return h;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) || info.nNumberOfLinks != 1 ||
        !resolves_to(h.get(), long_full_path(path)))
        return unique_handle();
    return h;
}

}  // namespace elevated
