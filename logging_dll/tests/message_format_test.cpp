// The fast message formatter against vsnprintf itself: same text, same
// count, same truncation, for every conversion it takes on.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "message_format.h"

namespace {

// Builds a va_list from its own variadic arguments, so vsnprintf gets exactly the arguments the
// formatter under test gets from ours below; its result is the length the whole text needs, not
// the number of bytes stored.
int reference(char *out, std::size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    return n;
}

int ours(char *out, std::size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = logging::format_message(out, size, format, args);
    va_end(args);
    return n;
}

template <class... Args>
void same(const char *format, Args... args) {
    // 256 takes the whole text; 0 must store nothing; 1 leaves room only for the terminator; 4
    // cuts most formats mid-conversion, e.g. "%d" of INT_MIN stores "-21" and a NUL while both
    // must still return 11.
    for (std::size_t size : {std::size_t{256}, std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
        char want[256], got[256];
        // Both buffers start as all '#' and are compared in full, so a byte written past the cut
        // or a missing terminator shows up as a difference.
        std::memset(want, '#', sizeof want);
        std::memset(got, '#', sizeof got);
        int w = reference(want, size, format, args...);
        int g = ours(got, size, format, args...);
        EXPECT_EQ(g, w) << format << " size " << size;
        EXPECT_EQ(std::string(got, sizeof got), std::string(want, sizeof want)) << format << " size " << size;
    }
}

TEST(MessageFormat, FastPathMatchesVsnprintf) {
    same("plain text, no conversions");
    same("");
    same("100%% sure %%d");
    same("%d %i %d %d", 0, -1, INT_MAX, INT_MIN);
    same("[%5d] [%-5d] [%05d] [%+d] [% d] [%+05d] [%-+6d|]", 42, 42, 42, 42, 42, -42, 7);
    same("[%.3d] [%.0d] [%8.3d] [%-8.3d] [%08.3d] [%.0d]", 5, 0, -5, 5, 5, 7);
    same("%u %u %x %X %o", 0u, UINT_MAX, 0xBEEFu, 0xBEEFu, 8u);
    same("[%#x] [%#X] [%#o] [%#x] [%#o] [%#.0o] [%#08x] [%#-8x|]", 255u, 255u, 8u, 0u, 0u, 0u, 255u, 255u);
    same("%ld %lu %lx", -123456789L, 4000000000UL, 0xABCDEFUL);
    same("%lld %llu %llx %lld", -1234567890123LL, 18446744073709551615ULL, 0x123456789ABCULL, LLONG_MIN);
    same("%hd %hu %hhd %hhu %hx", 70000, 70000, 300, 300, 0x12345);
    same("%zu %zx %zd", static_cast<std::size_t>(4000000000u), static_cast<std::size_t>(255),
         static_cast<std::size_t>(-5));
    same("%s|%10s|%-10s|%.3s|%10.2s|%s", "abc", "abc", "abc", "abcdef", "abcdef", "");
    same("%s", static_cast<const char *>(nullptr));
    same("%c%c|%3c|%-3c|", 'a', 'b', 'c', 'd');
    same("\x93\xfa\x96\x7b %s %d", "\x8d\x58\x90\x56", 3);  // CP932 text is copied byte for byte
    same("%d %s %u %x %c %s", -7, "mixed", 7u, 7u, 'z', "end");
}

TEST(MessageFormat, OtherConversionsGoToVsnprintf) {
    // fast_format sees only the format string, never the arguments, and must refuse each of these:
    // floats, pointers, star widths and precisions, wide strings, %n, a platform size prefix, an
    // unknown letter and a lone trailing percent.
    for (const char *f : {"%f", "%5.2f", "%e", "%g", "%p", "%*d", "%.*s", "%ls", "%lc", "%n", "%I64d", "%08s", "%#o", "%q", "%"})
        EXPECT_FALSE(logging::fast_format(f)) << f;
    for (const char *f : {"%d", "%-08.3lld", "%%", "%hhX", "%zu", "%.5s"}) EXPECT_TRUE(logging::fast_format(f)) << f;
    // Refused conversions mixed with star arguments: whatever path the formatter takes for them,
    // the text and count must still equal vsnprintf's at every size.
    same("%5.2f|%e|%*d|%.*s", 3.14159, 1e10, 6, 42, 2, "abcdef");
}

}  // namespace
