/*
 * Packs and unpacks the LAST_ACCESS bit fields. Packing checks nothing, so UnpackLastAccess is
 * where values that name no real minute are turned away.
 */
#include "last_access.h"

namespace {

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : days[month - 1];
}

}  // namespace

int PackLastAccess(const LocalMinute &t) {
    // Example: 2024-03-05 14:07 packs to 7 + 896 + 10240 + 196608 + 2122317824 = 2122525575.
    unsigned v = static_cast<unsigned>(t.minute) | static_cast<unsigned>(t.hour) << 6 |
                 static_cast<unsigned>(t.day) << 11 | static_cast<unsigned>(t.month) << 16 |
                 static_cast<unsigned>(t.year) << 20;
    return static_cast<int>(v);
}

std::optional<LocalMinute> UnpackLastAccess(int packed) {
    unsigned v = static_cast<unsigned>(packed);
    // The value is read through unsigned, so the year takes every bit from 20 up; a negative int
    // comes out as a year from 2048.
    LocalMinute t{static_cast<int>(v >> 20), static_cast<int>(v >> 16 & 0x0F), static_cast<int>(v >> 11 & 0x1F),
                  static_cast<int>(v >> 6 & 0x1F), static_cast<int>(v & 0x3F)};
    // A calendar would quietly move 31 February or minute 63 into a neighbour.
    if (t.year < 1970 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month) ||
        t.hour > 23 || t.minute > 59)
        return std::nullopt;
    return t;
}
