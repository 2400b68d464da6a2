/*
 * Appends single values to a trace text through a small stack buffer, digits written right to
 * left, so no temporary string is built.
 */
#include "trace_format.h"

namespace dl {

void append_text(std::wstring &out, std::wstring_view s) { out.append(s); }

void append_text(std::wstring &out, const wchar_t *s) { out.append(s ? s : L"(null)"); }

void append_text(std::wstring &out, unsigned long long v) {
    // 24 places hold the 20 digits of the largest 64-bit value.
    wchar_t digits[24];
    wchar_t *end = digits + 24, *p = end;
    // On i686 a 64-bit division is a library call: every received block's
    // traces carry numbers, which nearly always fit 32 bits.
    while (v > 0xFFFFFFFFull) {
        *--p = static_cast<wchar_t>(L'0' + v % 10);
        v /= 10;
    }
    auto small = static_cast<unsigned>(v);
    // The do-while writes "0" for zero.
    do {
        *--p = static_cast<wchar_t>(L'0' + small % 10);
        small /= 10;
    } while (small);
    out.append(p, end);
}

void append_text(std::wstring &out, long long v) {
    if (v < 0) {
        out.push_back(L'-');
        // Negating in unsigned keeps the most negative value exact: -9223372036854775808 prints in
        // full.
        append_text(out, 0ull - static_cast<unsigned long long>(v));
    } else {
        append_text(out, static_cast<unsigned long long>(v));
    }
}

void append_text(std::wstring &out, handle_text h) {
    static const wchar_t hex[] = L"0123456789abcdef";
    auto v = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h.handle));
    wchar_t digits[20];
    wchar_t *end = digits + 20, *p = end;
    // A null handle prints as "0x0".
    do {
        *--p = hex[v & 15];
        v >>= 4;
    } while (v);
    out.append(L"0x");
    out.append(p, end);
}

}  // namespace dl
