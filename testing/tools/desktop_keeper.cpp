// Holds the test session's desktop open until the session ends.
// Wine starts the desktop's explorer.exe from the first process that needs
// a window, and that explorer inherits the process's standard output. Were
// it a test's, ctest would wait on the test until the explorer ended; so the
// session starts this keeper first, with its output going nowhere, and the
// explorer it brings lives as long as the session.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    GetDesktopWindow();
    // A message-only window attaches the process to the desktop without
    // showing anything or being found among top-level windows.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!window) return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}
