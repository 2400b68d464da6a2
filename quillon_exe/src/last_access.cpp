#include "last_access.h"

int PackLastAccess(const std::tm &t) {
    unsigned v = static_cast<unsigned>(t.tm_min) | static_cast<unsigned>(t.tm_hour) << 6 |
                 static_cast<unsigned>(t.tm_mday) << 11 | static_cast<unsigned>(t.tm_mon + 1) << 16 |
                 static_cast<unsigned>(t.tm_year + 1900) << 20;
    return static_cast<int>(v);
}

std::optional<std::time_t> UnpackLastAccess(int packed) {
    unsigned v = static_cast<unsigned>(packed);
    std::tm t{};
    t.tm_min = static_cast<int>(v & 0x3F);
    t.tm_hour = static_cast<int>(v >> 6 & 0x1F);
    t.tm_mday = static_cast<int>(v >> 11 & 0x1F);
    t.tm_mon = static_cast<int>(v >> 16 & 0x0F) - 1;
    t.tm_year = static_cast<int>(v >> 20) - 1900;
    t.tm_sec = 0;
    t.tm_isdst = 0;  // standard time
    // mktime would quietly move day 0 or minute 63 into a neighbour.
    if (t.tm_min > 59 || t.tm_hour > 23 || t.tm_mday < 1 || t.tm_mon < 0 || t.tm_mon > 11) return std::nullopt;
    std::time_t when = std::mktime(&t);
    if (when == static_cast<std::time_t>(-1)) return std::nullopt;
    return when;
}
