// The C interface's one way of failing: a call whose failures are
// exceptions (of the locks, of memory) gives `failed` instead, so no
// exception crosses the library's boundary.
#pragma once

#include <utility>

namespace logging {

template <class Call>
auto guarded(decltype(std::declval<Call>()()) failed, Call call) noexcept -> decltype(call()) {
    try {
        return call();
    } catch (...) {
        return failed;
    }
}

}  // namespace logging
