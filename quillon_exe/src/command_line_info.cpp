/*
 * Reads the client's switches into CMyCommandLineInfo. Value options are split at the first colon
 * and plain words are compared whole, both without regard to case. The owner window is read as a
 * number. Only parameters passed as flags are looked at. A later switch of the same kind replaces
 * an earlier one, except opt, whose values are appended one after another.
 */
#include "command_line_info.h"

#include <cwctype>

namespace {

bool same_word(const std::wstring &a, const wchar_t *b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    // Equal only when both end together: "bu" does not match "bus", and "busreinst" does not match
    // "bus".
    return i == a.size() && b[i] == L'\0';
}

// "word:" at the start of param, any case; the value follows.
bool value_option(const std::wstring &param, const wchar_t *word, std::wstring &value) {
    std::size_t colon = param.find(L':');
    // Without a colon, or with another word before it, the parameter is no value option. "ini:"
    // gives an empty value.
    if (colon == std::wstring::npos || !same_word(param.substr(0, colon), word)) return false;
    value = param.substr(colon + 1);
    return true;
}

}  // namespace

ULONG_PTR ParseOwnerValue(const std::wstring &text) {
    ULONG_PTR value = 0;
    std::size_t i = 0;
    unsigned base = 10;
    if (text.size() >= 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = 16;
        i = 2;
    }
    for (; i < text.size(); ++i) {
        wchar_t c = text[i];
        unsigned digit;
        if (c >= L'0' && c <= L'9') digit = c - L'0';
        else if (base == 16 && c >= L'a' && c <= L'f') digit = c - L'a' + 10;
        else if (base == 16 && c >= L'A' && c <= L'F') digit = c - L'A' + 10;
        else break;
        // "0x1A" gives 26 and "12ab" gives 12. With no digits the result is 0, and an overflow
        // wraps as unsigned arithmetic.
        value = value * base + digit;
    }
    return value;
}

void CMyCommandLineInfo::ParseParam(const wchar_t *param, BOOL flag, BOOL) {
    // A parameter without "/" or "-" is ignored.
    if (!flag) return;
    const std::wstring p(param);
    std::wstring value;
    if (value_option(p, L"ini", value)) m_strIniFile = value;
    else if (value_option(p, L"log", value)) m_strLogFile = value;
    else if (value_option(p, L"opt", value)) m_strOptions += L" /" + value;
    else if (value_option(p, L"title", value)) m_strTitle = value;
    else if (value_option(p, L"owner", value)) m_hOwner = reinterpret_cast<HWND>(ParseOwnerValue(value));
    else if (same_word(p, L"setup")) mode = 5;
    else if (same_word(p, L"check")) mode = 3;
    else if (same_word(p, L"rescue")) mode = 4;
    else if (same_word(p, L"bus")) mode = 1;
    else if (same_word(p, L"busreinst")) mode = 2;
    else if (same_word(p, L"u3")) m_bU3 = true;
    else if (same_word(p, L"modeless")) m_bModeless = true;
    else if (same_word(p, L"force")) m_bForce = true;
    else if (same_word(p, L"erase")) m_bErase = true;
    // anything else: ignored
}
