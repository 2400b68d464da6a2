// The application's profile: every settings access goes to the file given
// with "ini:". Reads go through the system's private-profile functions;
// writes replace the file whole (see file_replace.h), so that a crash never
// leaves it truncated, and keep every other line and byte of it.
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
    // False when the file stayed as it was.
    bool WriteInt(const wchar_t *section, const wchar_t *key, int value) const;
    bool WriteString(const wchar_t *section, const wchar_t *key, const wchar_t *value) const;  // null deletes

private:
    std::wstring path_;
};
