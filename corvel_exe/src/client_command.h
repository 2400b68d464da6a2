// What the launcher decides without touching a window or a file: the update
// client's parameters, whether a click hit the icon, the process exit code.
#pragma once

#include <windows.h>

#include <string>

// The parameters QUILLON.EXE is started with: the settings and log file
// beside it, then the owner window (lower-case hexadecimal), " /RESCUE" and
// " /SETUP" as asked. At most 1,023 characters, as the client's buffer holds.
std::string ClientParameters(HWND owner, bool rescue, bool setup);

// Whether a point lies within a rectangle, its right and bottom edges included
// (the icon answers a double-click on its outermost pixels too).
bool PointWithin(const RECT &area, POINT point);

// How the dialog ended.
enum LauncherEnd { kLauncherClosed = 0, kLauncherStart = 1, kLauncherRescue = 2 };

// Exit codes of the launcher.
enum LauncherExit { kExitStarted = 0, kExitNotStarted = 1, kExitStartFailed = 2 };
