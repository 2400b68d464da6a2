// The application's profile: every settings access goes to the file given
// with "ini:", through the system's private-profile functions.
#pragma once

#include <string>

class CProfile {
public:
    CProfile() = default;
    explicit CProfile(std::wstring path) : path_(std::move(path)) {}
    void SetPath(std::wstring path) { path_ = std::move(path); }
    const std::wstring &Path() const { return path_; }

    int GetInt(const wchar_t *section, const wchar_t *key, int default_value) const;
    std::wstring GetString(const wchar_t *section, const wchar_t *key, const wchar_t *default_value) const;
    void WriteInt(const wchar_t *section, const wchar_t *key, int value) const;
    void WriteString(const wchar_t *section, const wchar_t *key, const wchar_t *value) const;  // null deletes

private:
    std::wstring path_;
};
