// Searches through texts four bytes at a time. The C runtime's strlen and
// memchr go a byte at a time under Wine, and every message and line is
// searched on its way to the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace logging {

// A byte of the word is zero.
inline std::uint32_t zero_byte_in(std::uint32_t w) { return (w - 0x01010101u) & ~w & 0x80808080u; }

// The first stop at or after p: the terminating zero, or also a '%'.
// Aligned word reads never cross into another page, so reading a word that
// holds the terminator stays inside readable memory; the address
// sanitizer, which would count the bytes past it, is told so.
template <bool AlsoPercent>
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
inline const char *find_stop(const char *p) {
    while (reinterpret_cast<std::uintptr_t>(p) & 3) {
        if (*p == '\0' || (AlsoPercent && *p == '%')) return p;
        ++p;
    }
    for (;;) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        std::uint32_t hit = zero_byte_in(w);
        if (AlsoPercent) hit |= zero_byte_in(w ^ 0x25252525u);
        if (hit) break;
        p += 4;
    }
    while (*p != '\0' && !(AlsoPercent && *p == '%')) ++p;
    return p;
}

// strlen's result.
inline std::size_t text_length(const char *text) { return static_cast<std::size_t>(find_stop<false>(text) - text); }

// memchr's result over [p, end).
inline const char *find_byte(const char *p, const char *end, char c) {
    const std::uint32_t all_c = 0x01010101u * static_cast<unsigned char>(c);
    for (; end - p >= 4; p += 4) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        if (zero_byte_in(w ^ all_c)) break;
    }
    for (; p < end; ++p)
        if (*p == c) return p;
    return nullptr;
}

}  // namespace logging
