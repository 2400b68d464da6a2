// Builds the trace texts: templates with "{}" (next argument) and "{N}"
// (argument N) placeholders. GCC 12 has no <format>, and these few rules
// are all the texts need. format_to reuses its output's storage, so the
// texts sent for every received block cost no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace dl {

// A WinHTTP handle, printed as "0x" and lower-case hex without leading zeros.
struct handle_text {
    const void *handle;
};

void append_text(std::wstring &out, std::wstring_view s);
void append_text(std::wstring &out, const wchar_t *s);  // null prints as "(null)"
void append_text(std::wstring &out, long long v);
void append_text(std::wstring &out, unsigned long long v);
inline void append_text(std::wstring &out, const std::wstring &s) { append_text(out, std::wstring_view(s)); }
inline void append_text(std::wstring &out, int v) { append_text(out, static_cast<long long>(v)); }
inline void append_text(std::wstring &out, unsigned v) { append_text(out, static_cast<unsigned long long>(v)); }
inline void append_text(std::wstring &out, unsigned long v) { append_text(out, static_cast<unsigned long long>(v)); }
void append_text(std::wstring &out, handle_text h);

// Walks the pattern: literal runs go to out, each placeholder calls
// put(out, index). Placeholders past the arguments print nothing.
template <class Put>
void expand(std::wstring &out, std::wstring_view pattern, std::size_t count, Put put) {
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < pattern.size()) {
        std::size_t open = pattern.find(L'{', i);
        if (open == std::wstring_view::npos) break;
        std::size_t close = pattern.find(L'}', open + 1);
        if (close == std::wstring_view::npos) break;
        std::wstring_view inside = pattern.substr(open + 1, close - open - 1);
        bool numeric = true;
        std::size_t index = 0;
        for (wchar_t d : inside) {
            if (d < L'0' || d > L'9') { numeric = false; break; }
            index = index * 10 + static_cast<std::size_t>(d - L'0');
        }
        out.append(pattern.substr(i, (numeric ? open : open + 1) - i));
        if (numeric) {
            if (inside.empty()) index = next++;
            if (index < count) put(out, index);
            i = close + 1;
        } else {
            i = open + 1;
        }
    }
    out.append(pattern.substr(i));
}

template <class... Args>
void format_to(std::wstring &out, std::wstring_view pattern, const Args &...args) {
    out.clear();
    auto refs = std::forward_as_tuple(args...);
    expand(out, pattern, sizeof...(Args), [&](std::wstring &o, std::size_t index) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((index == I ? append_text(o, std::get<I>(refs)) : void()), ...);
        }(std::index_sequence_for<Args...>{});
    });
}

template <class... Args>
std::wstring format(std::wstring_view pattern, const Args &...args) {
    std::wstring out;
    format_to(out, pattern, args...);
    return out;
}

}  // namespace dl
