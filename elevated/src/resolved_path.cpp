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

unique_handle OpenForAppend(const std::wstring &path) {
    unique_handle h(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return h;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) || info.nNumberOfLinks != 1)
        return unique_handle();
    // The folder itself may have been made a link to somewhere else.
    wchar_t full[MAX_PATH * 2], long_form[MAX_PATH * 2];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
    if (!n || n >= MAX_PATH * 2) return unique_handle();
    DWORD m = GetLongPathNameW(full, long_form, MAX_PATH * 2);
    const std::wstring expected = m && m < MAX_PATH * 2 ? long_form : full;
    const std::wstring resolved = FinalPathOf(h.get());
    if (resolved.empty() || _wcsicmp(resolved.c_str(), expected.c_str()) != 0) return unique_handle();
    return h;
}

}  // namespace elevated
