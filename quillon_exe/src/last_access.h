// "LAST_ACCESS": a local date and time packed into an int, seconds dropped.
// Bits 0-5 minute, 6-10 hour, 11-15 day, 16-19 month, 20 and up the year.
#pragma once

#include <optional>

struct LocalMinute {
    int year, month, day, hour, minute;  // month 1-12
    bool operator==(const LocalMinute &) const = default;
};

int PackLastAccess(const LocalMinute &t);
// The fields of a packed value, or none when they name no minute that
// exists (the default 0, 31 February, minute 63, a year before 1970).
std::optional<LocalMinute> UnpackLastAccess(int packed);

// The platform's local time, with its own zone and summer-time rules (not
// the C runtime's, which follows TZ).
LocalMinute CurrentLocalMinute();
// Seconds from a packed local time to now; none when it names no real minute.
std::optional<double> SecondsSinceLastAccess(int packed);
