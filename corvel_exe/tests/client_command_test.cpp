/*
 * Checks the two window-free helpers against tables: the exact parameter text for each mix of
 * owner, rescue and setup, and which points count as inside a rectangle.
 */
#include "client_command.h"

#include <gtest/gtest.h>

namespace {

TEST(ClientParameters, FixedPartThenOwnerRescueSetupInThisOrder) {
    struct row {
        UINT_PTR owner;
        bool rescue, setup;
        const char *expected;
    } rows[] = {
        {0, false, false, "/INI:.\\VESTRA.INI /LOG:.\\QUILLON.LOG"},
        {0, true, false, "/INI:.\\VESTRA.INI /LOG:.\\QUILLON.LOG /RESCUE"},
        {0x1A2B, false, true, "/INI:.\\VESTRA.INI /LOG:.\\QUILLON.LOG /OWNER:0x1a2b /SETUP"},
        {0xFFFFFFFF, true, true, "/INI:.\\VESTRA.INI /LOG:.\\QUILLON.LOG /OWNER:0xffffffff /RESCUE /SETUP"},
        {0x10, false, false, "/INI:.\\VESTRA.INI /LOG:.\\QUILLON.LOG /OWNER:0x10"},
    };
    // The 0x10 row shows the owner printed without zero padding.
    for (const row &r : rows)
        EXPECT_EQ(ClientParameters(reinterpret_cast<HWND>(r.owner), r.rescue, r.setup), r.expected);
}

TEST(PointWithin, EveryEdgeCountsAndOnePixelBeyondDoesNot) {
    // A 32 by 32 rectangle from (10,20): points on x 10 or 42 and y 20 or 52 are inside, and one
    // step past any edge is outside.
    const RECT icon = {10, 20, 42, 52};
    struct row {
        LONG x, y;
        bool inside;
    } rows[] = {
        {26, 36, true},  {10, 20, true},  {42, 52, true},  {10, 52, true},  {42, 20, true},
        {9, 36, false},  {43, 36, false}, {26, 19, false}, {26, 53, false}, {-26, -36, false},
    };
    for (const row &r : rows) EXPECT_EQ(PointWithin(icon, POINT{r.x, r.y}), r.inside) << r.x << "," << r.y;
}

}  // namespace
