// Corvel.exe as a person uses it: started from another folder, its dialog
// driven through window messages and the mouse, with a stand-in QUILLON.EXE
// that records how it was started.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "launcher_fixture.h"

namespace {

using namespace launcher_tests;

// Corvel starts with another folder as current, so a recorded folder equal to the product folder
// shows it switched to its own before starting the client.
TEST_F(Launcher, StartWithTheProductInstalledUpdatesInItsOwnFolder) {
    install_product();
    child_process corvel(product / L"Corvel.exe", L"", elsewhere.path());
    HWND dialog = launcher_dialog(corvel);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(item_text(dialog, 1000), kUpdateText);
    EXPECT_EQ(item_text(dialog, 1), L"開始");
    EXPECT_EQ(item_text(dialog, 2), L"閉じる");
    EXPECT_EQ(item_text(dialog, 1002), L"設定(&S)");
    EXPECT_NE(SendMessageW(GetDlgItem(dialog, 1001), STM_GETICON, 0, 0), 0) << "no icon";

    // Centred on the desktop, within a pixel of rounding.
    RECT own, desktop;
    GetWindowRect(dialog, &own);
    GetWindowRect(GetDesktopWindow(), &desktop);
    // Doubled centres keep the sums in integers: sums differing by at most 2 put the two centres
    // within one pixel.
    EXPECT_LE(std::abs((own.left + own.right) - (desktop.left + desktop.right)), 2);
    EXPECT_LE(std::abs((own.top + own.bottom) - (desktop.top + desktop.bottom)), 2);

    // Start ends the dialog with kLauncherStart, and exit code 0 is kExitStarted.
    press(dialog, IDOK);
    EXPECT_EQ(corvel.wait(30000), 0);
    std::vector<client_run> runs = client_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].parameters, kFixed);
    // Folders are compared without regard to letter case, as Windows paths are.
    EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, runs[0].folder.c_str(), -1, product_folder().c_str(), -1),
              CSTR_EQUAL)
        << runs[0].folder;
}

// Without LINORA.EXE the install text shows and plain Start adds /RESCUE, because main treats a
// run without the product as a rescue.
TEST_F(Launcher, StartWithoutTheProductIsARescue) {
    child_process corvel(product / L"Corvel.exe", L"", elsewhere.path());
    HWND dialog = launcher_dialog(corvel);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(item_text(dialog, 1000), kInstallText);
    press(dialog, IDOK);
    EXPECT_EQ(corvel.wait(30000), 0);
    std::vector<client_run> runs = client_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].parameters, kFixed + " /RESCUE");
}

// A directory named LINORA.EXE does not count as the product because its directory attribute is
// rejected; closing then exits with 1, kExitNotStarted.
TEST_F(Launcher, AFolderNamedLikeTheProductIsNotTheProduct) {
    CreateDirectoryW((product / L"LINORA.EXE").c_str(), nullptr);
    child_process corvel(product / L"Corvel.exe", L"", elsewhere.path());
    HWND dialog = launcher_dialog(corvel);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(item_text(dialog, 1000), kInstallText);
    press(dialog, IDCANCEL);
    EXPECT_EQ(corvel.wait(30000), 1);
}

TEST_F(Launcher, AMouseDoubleClickOnTheIconStartsARescue) {
    install_product();
    child_process corvel(product / L"Corvel.exe", L"", elsewhere.path());
    HWND dialog = launcher_dialog(corvel);
    ASSERT_NE(dialog, nullptr);
    // Other tests' windows share the display: keep ours on top of them, and
    // click only once the icon is what lies under the cursor.
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(dialog);
    HWND icon_window = GetDlgItem(dialog, 1001);
    RECT icon{};
    GetWindowRect(icon_window, &icon);
    // The centre is in screen coordinates; the clicks below carry no move flag, so they land at
    // the cursor placed here.
    POINT centre{(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2};
    SetCursorPos(centre.x, centre.y);
    // The icon lets clicks through to the dialog (no SS_NOTIFY), so the dialog is what lies there.
    auto ours = [&] { return GetAncestor(WindowFromPoint(centre), GA_ROOT) == dialog; };
    // Waits up to 50 times 100 ms, five seconds, for the dialog to be the window under that point.
    for (int i = 0; i < 50 && !ours(); ++i) Sleep(100);
    ASSERT_TRUE(ours()) << "another window covers the icon";
    INPUT clicks[4]{};
    for (int i = 0; i < 4; ++i) {
        clicks[i].type = INPUT_MOUSE;
        // Down, up, down, up in quick succession, which the system delivers to the dialog as a
        // double-click.
        clicks[i].mi.dwFlags = i % 2 ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
    }
    ASSERT_EQ(SendInput(4, clicks, sizeof(INPUT)), 4u);
    EXPECT_EQ(corvel.wait(30000), 0);
    std::vector<client_run> runs = client_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].parameters, kFixed + " /RESCUE");
}

// Posts the double-click message straight to the dialog in client coordinates, so only the edge
// rule of PointWithin decides, with no real mouse.
TEST_F(Launcher, ADoubleClickCountsOnTheIconsEdgesAndNotBeyond) {
    install_product();
    struct row {
        const char *where;
        int dx, dy;  // from the icon's right-bottom corner, or its left-top one when `left_top`
        bool left_top;
        bool rescue;
    } rows[] = {
        {"left-top corner", 0, 0, true, true},
        {"right-bottom corner", 0, 0, false, true},
        {"one beyond the right edge", 1, 0, false, false},
        {"one below the bottom edge", 0, 1, false, false},
        {"one left of the left edge", -1, 0, true, false},
        {"far from the icon", 200, 20, false, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.where);
        // Each row starts a fresh launcher; deleting the record first keeps an earlier row's run
        // from being counted.
        DeleteFileW((product / L"QUILLON.RECORD").c_str());
        child_process corvel(product / L"Corvel.exe", L"", elsewhere.path());
        HWND dialog = launcher_dialog(corvel);
        ASSERT_NE(dialog, nullptr);
        RECT icon = icon_rect(dialog);
        // Example: for an icon at (14,14)-(46,46), the row one beyond the right edge posts
        // (47,46), outside the inclusive rectangle.
        LONG x = (r.left_top ? icon.left : icon.right) + r.dx, y = (r.left_top ? icon.top : icon.bottom) + r.dy;
        post_double_click(dialog, x, y);
        if (r.rescue) {
            EXPECT_EQ(corvel.wait(30000), 0);
            std::vector<client_run> runs = client_runs();
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0].parameters, kFixed + " /RESCUE");
        } else {
            // A result of -1 after 1.5 seconds marks a launcher still running with its dialog
            // open.
            EXPECT_EQ(corvel.wait(1500), -1) << "the launcher ended";
            EXPECT_TRUE(IsWindowVisible(dialog));
            press(dialog, IDCANCEL);
            EXPECT_EQ(corvel.wait(30000), 1);
            // A count of 1 with a timeout of 0 reads the record once without waiting.
            EXPECT_TRUE(client_runs(1, 0).empty());
        }
    }
}

// The owner is expected as the dialog handle printed the way ClientParameters prints it,
// lower-case hexadecimal of its low 32 bits.
TEST_F(Launcher, SettingsPassTheDialogAsOwnerAndKeepItOpen) {
    install_product();
    child_process corvel(product / L"Corvel.exe", L"", elsewhere.path());
    HWND dialog = launcher_dialog(corvel);
    ASSERT_NE(dialog, nullptr);
    press(dialog, 1002);
    std::vector<client_run> runs = client_runs();
    ASSERT_EQ(runs.size(), 1u);
    char owner[32];
    snprintf(owner, sizeof owner, "0x%x", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(dialog)));
    EXPECT_EQ(runs[0].parameters, kFixed + " /OWNER:" + owner + " /SETUP");

    // Still there, and a second press starts a second settings run.
    EXPECT_EQ(corvel.wait(500), -1);
    EXPECT_TRUE(IsWindowVisible(dialog));
    press(dialog, 1002);
    // Waits for a second record, since the launcher starts the client without waiting for it.
    EXPECT_EQ(client_runs(2).size(), 2u);
    press(dialog, IDCANCEL);
    EXPECT_EQ(corvel.wait(30000), 1);
    // Asks for a third record for 500 ms; still two shows that closing started nothing.
    EXPECT_EQ(client_runs(3, 500).size(), 2u) << "closing started the client";
}

// Three ways to close, each in its own launcher, each ending with exit code 1, kExitNotStarted,
// through the procedure's WM_CLOSE or IDCANCEL branch.
TEST_F(Launcher, ClosingStartsNothingAndEndsWithOne) {
    install_product();
    struct row {
        const char *how;
        UINT message;
        WPARAM w;
    } rows[] = {
        {"close box", WM_SYSCOMMAND, SC_CLOSE},
        {"Close button", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)},
        {"Esc key", WM_KEYDOWN, VK_ESCAPE},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.how);
        child_process corvel(product / L"Corvel.exe", L"", elsewhere.path());
        HWND dialog = launcher_dialog(corvel);
        ASSERT_NE(dialog, nullptr);
        PostMessageW(dialog, r.message, r.w, 0);
        EXPECT_EQ(corvel.wait(30000), 1);
    }
    // Checked once after every row: none of the closes left a record.
    EXPECT_TRUE(client_runs(1, 500).empty());
}

TEST_F(Launcher, AClientThatCannotStartEndsWithTwo) {
    install_product();
    // Without QUILLON.EXE the shell fails, RunUpdateClient returns false and the launcher exits
    // with 2, kExitStartFailed.
    DeleteFileW((product / L"QUILLON.EXE").c_str());
    child_process corvel(product / L"Corvel.exe", L"", elsewhere.path());
    HWND dialog = launcher_dialog(corvel);
    ASSERT_NE(dialog, nullptr);
    press(dialog, IDOK);
    // The shell may say so in a box of its own; whatever it shows is closed.
    std::vector<box_answer> boxes = {{L"", IDOK}};
    EXPECT_EQ(answer_boxes_and_wait(corvel.handle(), corvel.id(), boxes, 30000), 2);
}

}  // namespace
