// Builds the trace texts: templates with "{}" (next argument) and "{N}"
// (argument N) placeholders. GCC 12 has no <format>, and these few rules
// are all the texts need.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dl {

// A WinHTTP handle, printed as "0x" and lower-case hex without leading zeros.
struct handle_text {
    const void *handle;
};

std::wstring text_of(std::wstring_view s);
std::wstring text_of(const std::wstring &s);
std::wstring text_of(const wchar_t *s);  // null prints as "(null)"
std::wstring text_of(int v);
std::wstring text_of(unsigned v);
std::wstring text_of(unsigned long v);
std::wstring text_of(unsigned long long v);
std::wstring text_of(handle_text h);

std::wstring format_list(std::wstring_view pattern, const std::vector<std::wstring> &args);

template <class... Args>
std::wstring format(std::wstring_view pattern, const Args &...args) {
    return format_list(pattern, {text_of(args)...});
}

}  // namespace dl
