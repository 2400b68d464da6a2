// Screenshots a person can look at: a program run inside a Wine virtual
// desktop of its own (where Wine draws captions and frames as Windows does),
// photographed with ImageMagick's import into the build tree. The picture is
// of the display, so windows of tests running meanwhile would show in it:
// give screenshot tests the ctest property RUN_SERIAL.
#pragma once

#include <windows.h>

#include <string>

#include "test_support.h"

namespace testing_support {

class desktop_run {
public:
    // Starts command_line (a program and its arguments) in a new virtual
    // desktop `desktop` of 1024x768, in `folder` ("" for ours).
    desktop_run(const std::wstring &desktop, const std::wstring &command_line, const std::wstring &folder = L"");
    ~desktop_run();
    desktop_run(const desktop_run &) = delete;
    desktop_run &operator=(const desktop_run &) = delete;

    // The first visible top-level window of that desktop with this caption.
    HWND wait_for_window(const std::wstring &caption, DWORD timeout_ms = 20000) const;
    // Writes the desktop as BUILD/screenshots/NAME.png; returns its Windows path, "" on failure.
    std::wstring screenshot(const std::wstring &name) const;
    // Waits for the desktop to close (its last program ended); false when it did not.
    bool wait_closed(DWORD timeout_ms = 20000);

private:
    std::wstring desktop_;
    child_process explorer_;
};

// The folder the screenshots go to (BUILD/screenshots, created on demand).
std::wstring screenshot_folder();

}  // namespace testing_support
