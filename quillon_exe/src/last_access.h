// "LAST_ACCESS": a local date and time packed into an int, seconds dropped.
// Bits 0-5 minute, 6-10 hour, 11-15 day, 16-19 month, 20 and up the year.
#pragma once

#include <ctime>
#include <optional>

int PackLastAccess(const std::tm &local);
// The calendar time of a packed value, or none when it names no valid time
// (the default 0 among them).
std::optional<std::time_t> UnpackLastAccess(int packed);
