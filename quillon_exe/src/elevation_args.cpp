#include "elevation_args.h"

#include <cwctype>

namespace {

bool is_word(const std::wstring &s, const wchar_t *word) {
    std::size_t i = 0;
    for (; i < s.size() && word[i]; ++i)
        if (std::towlower(s[i]) != word[i]) return false;
    return i == s.size() && !word[i];
}

bool is_relative(const std::wstring &path) {
    if (path.size() >= 2 && path[1] == L':') return false;                // C:\ or C:
    if (!path.empty() && (path[0] == L'\\' || path[0] == L'/')) return false;  // \\server or \root
    return true;
}

}  // namespace

std::wstring BuildElevatedParameters(const std::vector<std::wstring> &arguments,
                                     const std::function<std::wstring(const std::wstring &)> &full_path) {
    std::wstring out;
    for (std::wstring argument : arguments) {
        std::size_t colon = argument.find(L':');
        if (colon != std::wstring::npos) {
            std::wstring word = argument.substr(0, colon), value = argument.substr(colon + 1);
            if ((is_word(word, L"/ini") || is_word(word, L"/log")) && is_relative(value))
                argument = word + L":" + full_path(value);
        }
        // Any argument with a blank is quoted, or the copy would read it as two.
        if (argument.find(L' ') != std::wstring::npos) argument = L"\"" + argument + L"\"";
        out += argument + L" ";
    }
    return out + L"/ERASE";
}
