#include "profile.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "file_replace.h"
#include "ini_edit.h"
#include "settings_lock.h"
#include "text_convert.h"

namespace {

// The whole file; "" when there is none; none when it cannot be read.
std::optional<std::string> read_whole(const std::wstring &path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? std::optional<std::string>(std::string()) : std::nullopt;
    std::string bytes;
    char buffer[65536];
    DWORD n = 0;
    bool ok = true;
    while ((ok = ReadFile(h, buffer, sizeof buffer, &n, nullptr) != FALSE) && n > 0) bytes.append(buffer, n);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    return bytes;
}

bool ansi_lead_byte(unsigned char c) { return IsDBCSLeadByte(c) != FALSE; }

const std::string utf8_bom = "\xEF\xBB\xBF", utf16_bom = "\xFF\xFE";

// Held from the read to the replace, so that Brevant.exe's edit of the same
// file is neither lost nor loses ours.
struct settings_writer {
    HANDLE lock = SettingsLockTake();
    ~settings_writer() { SettingsLockRelease(lock); }
};

}  // namespace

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

bool CProfile::WriteInt(const wchar_t *section, const wchar_t *key, int value) const {
    return WriteString(section, key, std::to_wstring(value).c_str());
}

bool CProfile::WriteString(const wchar_t *section, const wchar_t *key, const wchar_t *value) const {
    settings_writer one_at_a_time;
    std::optional<std::string> file = read_whole(path_);
    if (!file) return false;
    // The file's own encoding: the ANSI code page, or UTF-8 or UTF-16 after a mark.
    UINT code_page = CP_ACP;
    std::string prefix, text = *file;
    bool (*lead_byte)(unsigned char) = ansi_lead_byte;
    if (text.compare(0, 3, utf8_bom) == 0) {
        code_page = CP_UTF8;
        lead_byte = nullptr;
        prefix = utf8_bom;
        text.erase(0, 3);
    } else if (text.compare(0, 2, utf16_bom) == 0) {
        code_page = CP_UTF8;  // edited as UTF-8, written back as UTF-16
        lead_byte = nullptr;
        prefix = utf16_bom;
        if ((text.size() - 2) % 2) return false;
        std::wstring wide((text.size() - 2) / 2, L'\0');
        if (!wide.empty()) memcpy(wide.data(), text.data() + 2, wide.size() * 2);
        text = ToCodePage(CP_UTF8, wide);
        if (FromCodePage(CP_UTF8, text) != wide) return false;  // would not come back as it was
    }

    std::optional<std::string> v;
    if (value) v = ToCodePage(code_page, value);
    std::optional<std::string> edited =
        SetIniValue(text, ToCodePage(code_page, section), ToCodePage(code_page, key), v, lead_byte);
    if (!edited) return false;
    if (*edited == text) return true;
    std::string out = *edited;
    if (prefix == utf16_bom) {
        std::wstring wide = FromCodePage(CP_UTF8, out);
        out.assign(reinterpret_cast<const char *>(wide.data()), wide.size() * 2);
    }
    return ReplaceFileWith(path_, prefix + out);
}
