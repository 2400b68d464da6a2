/*
 * Converts between UTF-16 and narrow text with the Windows code-page functions. Every narrowing
 * goes through one helper that tries a stack buffer for short input and otherwise measures the
 * result before filling a string; ToAnsiExactly tests a narrowing by widening it back.
 */
#include "text_convert.h"

#include <windows.h>

namespace {

std::string narrow(UINT code_page, std::wstring_view s) {
    if (s.empty()) return {};
    // Short texts (every log line) in one call: no code page takes more than
    // three bytes for a UTF-16 unit.
    if (s.size() <= 256) {
        char out[3 * 256];
        int n = WideCharToMultiByte(code_page, 0, s.data(), static_cast<int>(s.size()), out, sizeof out, nullptr, nullptr);
        // A zero result, whether from a failed conversion or one too long for the buffer, falls
        // through to the measured path below.
        if (n > 0) return std::string(out, static_cast<std::size_t>(n));
    }
    // With a null buffer and zero size the call only returns the byte count needed.
    int n = WideCharToMultiByte(code_page, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(code_page, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

std::string ToAnsi(std::wstring_view s) { return narrow(CP_ACP, s); }
bool ToAnsiExactly(std::wstring_view s, std::string &out) {
    out = ToAnsi(s);
    // Any substituted character makes the round trip differ; out keeps the converted text even
    // when this returns false.
    return FromAnsi(out) == s;
}

std::string ToUtf8(std::wstring_view s) { return narrow(CP_UTF8, s); }

std::string ToCodePage(unsigned code_page, std::wstring_view s) { return narrow(code_page, s); }

std::wstring FromCodePage(unsigned code_page, std::string_view s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(code_page, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(code_page, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::wstring FromAnsi(std::string_view s) { return FromCodePage(CP_ACP, s); }
