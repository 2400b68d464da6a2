/*
 * Formats printf-style messages without the C library for the common conversions: d, i, u, x, X, o
 * without "#", and c and s without a length or numeric flags, all with flags, width, precision and
 * the hh, h, l, ll and z lengths. format_message copies literal text and renders each conversion
 * itself. At the first conversion parse declines, it hands the whole message to vsnprintf with the
 * untouched arguments, which overwrites any partial output. fast_format runs the same parse ahead
 * of time without reading arguments. As with vsnprintf, the result is the full length, with the
 * output cut to fit and always terminated when size is nonzero.
 */
#include "message_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "text_scan.h"

namespace logging {

namespace {

bool is_flag(char c) { return c == '-' || c == '0' || c == '+' || c == ' ' || c == '#'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct spec {
    bool left = false, zero = false, plus = false, space = false, alt = false;
    int width = 0;
    // -1 means no precision was given; "%.d" gives 0.
    int precision = -1;
    char length = 0;  // 0, 'H' (hh), 'h', 'l', 'L' (ll), 'z'
    char conversion = 0;
};

// Parses one conversion after its "%"; false for anything the fast path
// does not do exactly as vsnprintf does.
bool parse(const char *&f, spec &s) {
    // Flags may repeat and come in any order.
    for (; is_flag(*f); ++f) {
        switch (*f) {
        case '-': s.left = true; break;
        case '0': s.zero = true; break;
        case '+': s.plus = true; break;
        case ' ': s.space = true; break;
        default: s.alt = true; break;
        }
    }
    for (; is_digit(*f); ++f) {
        // The cap is checked before multiplying, so width stays at most 1000009 and cannot
        // overflow int. A longer digit run is left to vsnprintf. precision below works the same
        // way.
        if (s.width > 100000) return false;
        s.width = s.width * 10 + (*f - '0');
    }
    if (*f == '.') {
        ++f;
        s.precision = 0;
        for (; is_digit(*f); ++f) {
            if (s.precision > 100000) return false;
            s.precision = s.precision * 10 + (*f - '0');
        }
    }
    // Only hh, h, l, ll and z are read here. Any other letter, such as j, t or L, becomes the
    // conversion and is rejected by the default case.
    if (*f == 'h') {
        ++f;
        s.length = 'h';
        if (*f == 'h') { ++f; s.length = 'H'; }
    } else if (*f == 'l') {
        ++f;
        s.length = 'l';
        if (*f == 'l') { ++f; s.length = 'L'; }
    } else if (*f == 'z') {
        ++f;
        s.length = 'z';
    }
    // A format ending right after "%", or a "*" width, leaves '\0' or '*' here, and the default
    // case sends it to vsnprintf.
    s.conversion = *f;
    switch (s.conversion) {
    case 'd': case 'i': case 'u': case 'x': case 'X':
        return true;
    case 'o':
        return !s.alt;  // the C library's "%#o" has corners of its own
    case 'c': case 's':
        // Wide characters, and flags C leaves undefined for them, go the slow way.
        return s.length == 0 && !s.zero && !s.plus && !s.space && !s.alt;
    default:
        return false;
    }
}

// Counts everything, stores what fits before the terminator.
class sink {
public:
    // room_ keeps one byte for the terminator. With size 0 there is no room, and finish writes
    // nothing.
    sink(char *out, std::size_t size) : out_(out), room_(size ? size - 1 : 0) {}
    void put(char c) {
        if (n_ < room_) out_[n_] = c;
        ++n_;
    }
    void put(const char *s, std::size_t len) {
        // Only the part that fits is copied, but n_ counts the whole length, as vsnprintf's result
        // does.
        if (n_ < room_) std::memcpy(out_ + n_, s, len < room_ - n_ ? len : room_ - n_);
        n_ += len;
    }
    void repeat(char c, int count) {
        for (int i = 0; i < count; ++i) put(c);
    }
    int finish(std::size_t size) {
        if (size) out_[n_ < room_ ? n_ : room_] = '\0';
        // A length beyond int range gives -1.
        return n_ > 0x7FFFFFFF ? -1 : static_cast<int>(n_);
    }

private:
    char *out_;
    std::size_t room_;
    std::size_t n_ = 0;
};

// Digits in reverse order. A constant base, and 32-bit arithmetic where the
// value allows, keep the divisions cheap (on i686 a 64-bit one is a call).
template <unsigned Base>
int reverse_digits(unsigned long long value, const char *digit_set, char *digits) {
    int n = 0;
    // Example: 255 in base 16 stores "ff", and 0 stores no digits at all, so put_integer adds the
    // zero itself.
    if (value <= 0xFFFFFFFFull) {
        for (unsigned v = static_cast<unsigned>(value); v; v /= Base) digits[n++] = digit_set[v % Base];
    } else {
        for (unsigned long long v = value; v; v /= Base) digits[n++] = digit_set[v % Base];
    }
    return n;
}

void put_padded(sink &out, const spec &s, const char *text, std::size_t len) {
    int pad = s.width > static_cast<int>(len) ? s.width - static_cast<int>(len) : 0;
    if (!s.left) out.repeat(' ', pad);
    out.put(text, len);
    if (s.left) out.repeat(' ', pad);
}

void put_integer(sink &out, const spec &s, va_list &args) {
    const bool is_signed = s.conversion == 'd' || s.conversion == 'i';
    unsigned long long value;
    bool negative = false;
    if (is_signed) {
        long long v;
        switch (s.length) {
        // hh and h arguments arrive promoted to int and are narrowed back. z is read as size_t and
        // reinterpreted as ptrdiff_t for signed conversions.
        case 'H': v = static_cast<signed char>(va_arg(args, int)); break;
        case 'h': v = static_cast<short>(va_arg(args, int)); break;
        case 'l': v = va_arg(args, long); break;
        case 'L': v = va_arg(args, long long); break;
        case 'z': v = static_cast<std::ptrdiff_t>(va_arg(args, std::size_t)); break;
        default: v = va_arg(args, int); break;
        }
        negative = v < 0;
        // Negating in unsigned arithmetic gives the magnitude even for LLONG_MIN, whose signed
        // negation would overflow. Example: -5 gives value 5 with negative set.
        value = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    } else {
        switch (s.length) {
        case 'H': value = static_cast<unsigned char>(va_arg(args, unsigned)); break;
        case 'h': value = static_cast<unsigned short>(va_arg(args, unsigned)); break;
        case 'l': value = va_arg(args, unsigned long); break;
        case 'L': value = va_arg(args, unsigned long long); break;
        case 'z': value = va_arg(args, std::size_t); break;
        default: value = va_arg(args, unsigned); break;
        }
    }

    const bool hex = s.conversion == 'x' || s.conversion == 'X';
    const char *digit_set = s.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    // 24 bytes hold the longest case, the 22 octal digits of a 64-bit value.
    char digits[24];
    const int n = hex ? reverse_digits<16>(value, digit_set, digits)
                      : s.conversion == 'o' ? reverse_digits<8>(value, digit_set, digits)
                                            : reverse_digits<10>(value, digit_set, digits);
    int zeros = s.precision > n ? s.precision - n : 0;
    // Precision is a minimum digit count. With none, a zero value still prints "0", while "%.0d"
    // of 0 prints nothing, as in C.
    if (s.precision < 0 && n == 0) zeros = 1;  // plain 0

    char prefix[2];
    int prefix_len = 0;
    if (is_signed) {
        if (negative) prefix[prefix_len++] = '-';
        else if (s.plus) prefix[prefix_len++] = '+';
        else if (s.space) prefix[prefix_len++] = ' ';
    } else if (s.alt && hex && value != 0) {
        // "0x" or "0X" goes only before nonzero hex; "%#o" never reaches this code.
        prefix[prefix_len++] = '0';
        prefix[prefix_len++] = s.conversion;
    }

    int body = prefix_len + zeros + n;
    int pad = s.width > body ? s.width - body : 0;
    // The 0 flag turns padding into zeros between the sign and the digits, but is ignored with "-"
    // or a precision. Example: "%05d" of -42 gives prefix "-", 2 digits, body 3, pad 2, so
    // "-0042".
    if (s.zero && !s.left && s.precision < 0) {
        zeros += pad;
        pad = 0;
    }
    if (!s.left) out.repeat(' ', pad);
    out.put(prefix, static_cast<std::size_t>(prefix_len));
    out.repeat('0', zeros);
    for (int i = n; i > 0;) out.put(digits[--i]);
    if (s.left) out.repeat(' ', pad);
}

}  // namespace

namespace {

// As the loops use it, this returns the next '%' or the terminator.
const char *next_special(const char *p) { return find_stop<true>(p); }

}  // namespace

// True when format_message would handle every conversion itself; "%%" is skipped.
bool fast_format(const char *f) {
    for (f = next_special(f); *f; f = next_special(f + 1)) {
        ++f;
        if (*f == '%') continue;
        spec s;
        if (!parse(f, s)) return false;
    }
    return true;
}

int format_message(char *out, std::size_t size, const char *format, va_list args) {
    sink text(out, size);
    va_list ap;
    // Only the copy is consumed, so on fallback args is still at its start for vsnprintf.
    va_copy(ap, args);
    const char *f = format;
    for (;;) {
        const char *special = next_special(f);
        text.put(f, static_cast<std::size_t>(special - f));
        if (*special == '\0') break;
        f = special + 1;
        if (*f == '%') {
            text.put('%');
            ++f;
            continue;
        }
        spec s;
        if (!parse(f, s)) {
            // Something the fast path does not do: the C library formats it
            // all, from the arguments as they came.
            va_end(ap);
            return std::vsnprintf(out, size, format, args);
        }
        // parse leaves f on the conversion letter.
        ++f;
        if (s.conversion == 's') {
            const char *str = va_arg(ap, const char *);
            if (!str) str = "(null)";
            // With a precision, strnlen reads at most that many bytes, so the string need not be
            // terminated within them.
            std::size_t len = s.precision >= 0 ? strnlen(str, static_cast<std::size_t>(s.precision)) : text_length(str);
            put_padded(text, s, str, len);
        } else if (s.conversion == 'c') {
            char c = static_cast<char>(va_arg(ap, int));
            put_padded(text, s, &c, 1);
        } else {
            put_integer(text, s, ap);
        }
    }
    va_end(ap);
    return text.finish(size);
}

}  // namespace logging
