// The exceptions a transfer raises, and their one translation into a
// result code and a failure text at the library's boundary.
#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace dl {

// The callback answered non-zero.
class cancelled : public std::runtime_error {
public:
    explicit cancelled(int answer);
};

// Windows error codes with the system's message text, or the text from
// winhttp.dll's own message table for its 12xxx codes.
const std::error_category &windows_category();

// A failed platform step: the thread's last error, read right after the call.
[[noreturn]] void throw_last_error(const char *step);
[[noreturn]] void throw_error(unsigned long code, const std::string &step);

struct failure {
    int result;
    std::string text;  // narrow, in the ANSI code page
};

// Call inside a catch block: maps the exception in flight.
failure describe_current_exception();

}  // namespace dl
