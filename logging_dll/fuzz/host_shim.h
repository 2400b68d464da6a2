// Lets the library's pure logic build for the host (Linux, clang) in the
// fuzzers: the one C runtime call it makes that glibc names differently.
#pragma once

#include <cstdint>
#include <ctime>

typedef std::int64_t __time64_t;

inline int _localtime64_s(std::tm *out, const __time64_t *t) {
    if (*t < 0 || *t > INT64_C(32535244799)) return 22;  // the CRT takes 1970 to 3000 only
    std::time_t s = static_cast<std::time_t>(*t);
    return localtime_r(&s, out) ? 0 : 22;
}
