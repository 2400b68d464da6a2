/*
 * Builds the update client's parameter text in a fixed 1,024-byte buffer and tests whether a point
 * lies in a rectangle, edges included.
 */
#include "client_command.h"

#include <cstdio>

std::string ClientParameters(HWND owner, bool rescue, bool setup) {
    char line[1024];
    int n = std::snprintf(line, sizeof line, "/INI:.\\VESTRA.INI /LOG:.\\QUILLON.LOG");
    auto add = [&](const char *text) {
        // snprintf returns the length it wanted, so once a piece is cut short n reaches the buffer
        // size and every later piece is skipped.
        if (n >= 0 && static_cast<size_t>(n) < sizeof line)
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%s", text);
    };
    if (owner) {
        char option[32];
        std::snprintf(option, sizeof option, " /OWNER:0x%x", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(owner)));
        add(option);
    }
    if (rescue) add(" /RESCUE");
    if (setup) add(" /SETUP");
    return line;
}

bool PointWithin(const RECT &area, POINT point) {
    return point.x >= area.left && point.x <= area.right && point.y >= area.top && point.y <= area.bottom;
}
