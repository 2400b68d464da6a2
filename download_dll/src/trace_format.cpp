#include "trace_format.h"

#include <cstdio>

namespace dl {

std::wstring text_of(std::wstring_view s) { return std::wstring(s); }
std::wstring text_of(const std::wstring &s) { return s; }
std::wstring text_of(const wchar_t *s) { return s ? std::wstring(s) : std::wstring(L"(null)"); }
std::wstring text_of(int v) { return std::to_wstring(v); }
std::wstring text_of(unsigned v) { return std::to_wstring(v); }
std::wstring text_of(unsigned long v) { return std::to_wstring(v); }
std::wstring text_of(unsigned long long v) { return std::to_wstring(v); }

std::wstring text_of(handle_text h) {
    wchar_t buf[2 + 2 * sizeof(std::uintptr_t) + 1];
    std::swprintf(buf, sizeof buf / sizeof buf[0], L"0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h.handle)));
    return buf;
}

std::wstring format_list(std::wstring_view pattern, const std::vector<std::wstring> &args) {
    std::wstring out;
    out.reserve(pattern.size() + 32);
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        wchar_t c = pattern[i];
        if (c == L'{') {
            std::size_t close = pattern.find(L'}', i + 1);
            if (close != std::wstring_view::npos) {
                std::wstring_view inside = pattern.substr(i + 1, close - i - 1);
                bool numeric = true;
                std::size_t index = 0;
                for (wchar_t d : inside) {
                    if (d < L'0' || d > L'9') { numeric = false; break; }
                    index = index * 10 + static_cast<std::size_t>(d - L'0');
                }
                if (numeric) {
                    if (inside.empty()) index = next++;
                    if (index < args.size()) out += args[index];
                    i = close;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

}  // namespace dl
