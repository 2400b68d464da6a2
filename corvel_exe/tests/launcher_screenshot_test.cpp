// Dialog 101 as a person sees it, photographed inside a Wine virtual desktop.
#include <gtest/gtest.h>
#include <windows.h>

#include "desktop_screenshot.h"
#include "launcher_fixture.h"

namespace {

using namespace launcher_tests;

// Both explanations, as a person sees them: BUILD/screenshots/corvel_101_*.png.
TEST_F(Launcher, ScreenshotsOfTheDialogInAVirtualDesktop) {
    struct row {
        const wchar_t *name;
        bool installed;
    } rows[] = {{L"corvel_101_update", true}, {L"corvel_101_install", false}};
    for (const row &r : rows) {
        SCOPED_TRACE(utf8(r.name));
        if (r.installed) install_product();
        else DeleteFileW((product / L"LINORA.EXE").c_str());
        desktop_run desktop(r.name, L"\"" + (product / L"Corvel.exe") + L"\"");
        HWND dialog = desktop.wait_for_window(kCaption);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(item_text(dialog, 1000), r.installed ? kUpdateText : kInstallText);
        Sleep(700);  // painted
        EXPECT_NE(desktop.screenshot(r.name), L"");
        press(dialog, IDCANCEL);
        EXPECT_TRUE(desktop.wait_closed());
    }
    EXPECT_TRUE(client_runs(1, 0).empty());
}

}  // namespace
