// printf-style formatting of message texts. The common conversions
// (d i u x X o c s, with flags, width, precision and the h hh l ll z
// lengths) take a fast path, written to give exactly what vsnprintf gives;
// any other format goes to vsnprintf itself.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace logging {

// vsnprintf's contract: writes at most size bytes including the
// terminator, returns the full length without it, negative on error.
int format_message(char *out, std::size_t size, const char *format, va_list args);

// Whether format_message would use its fast path for this format.
bool fast_format(const char *format);

}  // namespace logging
