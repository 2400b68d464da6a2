// The platform's side of "LAST_ACCESS": its local time and zone.
#include <windows.h>

#include "last_access.h"

// Seconds are dropped, as in the packed form.
LocalMinute CurrentLocalMinute() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute};
}

// Converts the packed local minute to UTC with the current zone's rules, then subtracts the two
// FILETIMEs. A minute 90 minutes ago gives 54,000,000,000 ticks, which is 5400 seconds; a minute
// in the future gives a negative count.
std::optional<double> SecondsSinceLastAccess(int packed) {
    std::optional<LocalMinute> t = UnpackLastAccess(packed);
    if (!t) return std::nullopt;
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(t->year);
    local.wMonth = static_cast<WORD>(t->month);
    local.wDay = static_cast<WORD>(t->day);
    local.wHour = static_cast<WORD>(t->hour);
    local.wMinute = static_cast<WORD>(t->minute);
    SYSTEMTIME utc;
    FILETIME then, now;
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &then))
        return std::nullopt;
    GetSystemTimeAsFileTime(&now);
    auto ticks = [](const FILETIME &f) {
        return static_cast<long long>(static_cast<unsigned long long>(f.dwHighDateTime) << 32 | f.dwLowDateTime);
    };
    return static_cast<double>(ticks(now) - ticks(then)) / 1e7;  // 100 ns ticks
}
