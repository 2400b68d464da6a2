#include "profile.h"

#include <windows.h>

#include <vector>

int CProfile::GetInt(const wchar_t *section, const wchar_t *key, int default_value) const {
    return static_cast<int>(GetPrivateProfileIntW(section, key, default_value, path_.c_str()));
}

std::wstring CProfile::GetString(const wchar_t *section, const wchar_t *key, const wchar_t *default_value) const {
    // The function cuts a value that does not fit without telling: grow until it fits.
    for (DWORD size = 256;; size *= 2) {
        std::vector<wchar_t> buffer(size);
        DWORD n = GetPrivateProfileStringW(section, key, default_value, buffer.data(), size, path_.c_str());
        if (n + 1 < size || size >= 65536) return std::wstring(buffer.data(), n);
    }
}

void CProfile::WriteInt(const wchar_t *section, const wchar_t *key, int value) const {
    WritePrivateProfileStringW(section, key, std::to_wstring(value).c_str(), path_.c_str());
}

void CProfile::WriteString(const wchar_t *section, const wchar_t *key, const wchar_t *value) const {
    WritePrivateProfileStringW(section, key, value, path_.c_str());
}
