// Message formats: the library's own printf path against the C library's
// vsnprintf, for every format the fast path takes, at every buffer size.
// Each argument is a pointer to a short text, so "%s" reads a real string
// and the integer conversions read the pointer's bits, the same for both.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "message_format.h"

namespace {

const char *const text = "text";

int ours(char *out, std::size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int r = logging::format_message(out, size, format, args);
    va_end(args);
    return r;
}

int theirs(char *out, std::size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int r = std::vsnprintf(out, size, format, args);
    va_end(args);
    return r;
}

#define ARGS text, text, text, text, text, text, text, text, text, text, text, text, text, text, text, text

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t room = (data[0] | (data[1] << 8)) % 1100;
    std::string format(reinterpret_cast<const char *>(data + 2), size - 2);
    format = format.c_str();  // up to the first zero byte
    if (!logging::fast_format(format.c_str())) return 0;  // goes to vsnprintf itself
    // More conversions than arguments would read past them.
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i)
        if (format[i] == '%') conversions += format[i + 1] == '%' ? (++i, 0) : 1;
    if (conversions > 16) return 0;
    // Widths past a few thousand only make the run slow.
    for (std::size_t i = 0, run = 0; i < format.size(); ++i) {
        run = format[i] >= '0' && format[i] <= '9' ? run + 1 : 0;
        if (run > 4) return 0;
    }

    std::string a(room + 1, '\x7f'), b(room + 1, '\x7f');
    int ra = ours(room ? a.data() : nullptr, room, format.c_str(), ARGS);
    int rb = theirs(room ? b.data() : nullptr, room, format.c_str(), ARGS);
    if (ra != rb || a != b) {
        std::fprintf(stderr, "format \"%s\" room %zu: ours %d \"%s\", vsnprintf %d \"%s\"\n", format.c_str(), room, ra,
                     a.c_str(), rb, b.c_str());
        std::abort();
    }
    return 0;
}
