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

std::wstring QuoteArgument(const std::wstring &argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    // Backslashes are literal except before a quote: double those, and escape the quote.
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');  // before the closing quote
    return out + L"\"";
}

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
        // Quoted by the rules the copy splits its command line with.
        out += QuoteArgument(argument) + L" ";
    }
    return out + L"/ERASE";
}

bool NamesFileInFolder(const std::wstring &path, const std::wstring &folder) {
    std::wstring base = folder;
    while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
    if (base.empty() || path.size() <= base.size() + 1 || path[base.size()] != L'\\') return false;
    for (std::size_t i = 0; i < base.size(); ++i)
        if (std::towlower(path[i]) != std::towlower(base[i])) return false;
    const std::wstring name = path.substr(base.size() + 1);
    if (name == L"." || name == L"..") return false;
    // A stream, a further folder, a wildcard, a device path's marks: none is a plain file of the folder.
    return name.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos && name.back() != L'.' && name.back() != L' ';
}
