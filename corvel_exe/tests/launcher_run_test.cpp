// Corvel.exe as a person uses it: started from another folder, its dialog
// driven through window messages and the mouse, with a stand-in QUILLON.EXE
// that records how it was started.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "desktop_screenshot.h"
#include "test_support.h"
#include "windows_helpers.h"

namespace {

using namespace testing_support;

const std::wstring kCaption = L"確認";
const std::string kFixed = "/INI:.\\VESTRA.INI /LOG:.\\QUILLON.LOG";
const std::wstring kUpdateText =
    L"Linoraのアップデートを行います。\nアップデートを行うことで時刻表などを更新することが出来ます。\n"
    L"「開始」ボタンをクリックして処理を続行してください。";
const std::wstring kInstallText = L"Linoraのインストールを行います。\n「開始」ボタンをクリックして処理を続行してください。";

std::wstring bin_file(const std::wstring &name) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring bin(self);
    return bin.substr(0, bin.find_last_of(L'\\') + 1) + name;
}

struct client_run {
    std::string parameters;
    std::string folder;
};

class Launcher : public ::testing::Test {
protected:
    temp_folder product;
    temp_folder elsewhere;  // the current folder Corvel is started in

    void SetUp() override {
        ASSERT_TRUE(CopyFileW(bin_file(L"Corvel.exe").c_str(), (product / L"Corvel.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW(bin_file(L"recorder.exe").c_str(), (product / L"QUILLON.EXE").c_str(), FALSE));
    }
    void install_product() { write_file(product / L"LINORA.EXE", "MZ"); }

    // The stand-in's records; waits up to timeout_ms for at least `count` of them.
    std::vector<client_run> client_runs(std::size_t count = 1, DWORD timeout_ms = 15000) {
        std::vector<client_run> runs;
        ULONGLONG until = GetTickCount64() + timeout_ms;
        for (;;) {
            runs.clear();
            std::string text = read_file(product / L"QUILLON.RECORD");
            std::vector<std::string> lines = text.empty() ? std::vector<std::string>() : crlf_lines(text);
            for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
                runs.push_back({lines[i].substr(lines[i].find(' ') + 1), lines[i + 1].substr(lines[i + 1].find(' ') + 1)});
            if (runs.size() >= count || GetTickCount64() >= until) return runs;
            Sleep(50);
        }
    }

    std::string product_folder() const { return utf8(product.path()); }
};

// The dialog of a started launcher, waited for; fails the test when none came.
HWND launcher_dialog(const child_process &corvel) {
    HWND dialog = wait_for_window(corvel.id(), kCaption);
    EXPECT_NE(dialog, nullptr) << "no dialog 確認";
    Sleep(200);  // let it finish its initialisation
    return dialog;
}

// The icon's rectangle in the dialog's client coordinates.
RECT icon_rect(HWND dialog) {
    RECT icon{};
    GetWindowRect(GetDlgItem(dialog, 1001), &icon);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&icon), 2);
    return icon;
}

void post_double_click(HWND dialog, LONG x, LONG y) {
    PostMessageW(dialog, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageW(dialog, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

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
    EXPECT_LE(std::abs((own.left + own.right) - (desktop.left + desktop.right)), 2);
    EXPECT_LE(std::abs((own.top + own.bottom) - (desktop.top + desktop.bottom)), 2);

    press(dialog, IDOK);
    EXPECT_EQ(corvel.wait(30000), 0);
    std::vector<client_run> runs = client_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].parameters, kFixed);
    EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, runs[0].folder.c_str(), -1, product_folder().c_str(), -1),
              CSTR_EQUAL)
        << runs[0].folder;
}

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
    SetForegroundWindow(dialog);
    RECT icon{};
    GetWindowRect(GetDlgItem(dialog, 1001), &icon);
    SetCursorPos((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2);
    Sleep(100);
    INPUT clicks[4]{};
    for (int i = 0; i < 4; ++i) {
        clicks[i].type = INPUT_MOUSE;
        clicks[i].mi.dwFlags = i % 2 ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
    }
    ASSERT_EQ(SendInput(4, clicks, sizeof(INPUT)), 4u);
    EXPECT_EQ(corvel.wait(30000), 0);
    std::vector<client_run> runs = client_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].parameters, kFixed + " /RESCUE");
}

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
        DeleteFileW((product / L"QUILLON.RECORD").c_str());
        child_process corvel(product / L"Corvel.exe", L"", elsewhere.path());
        HWND dialog = launcher_dialog(corvel);
        ASSERT_NE(dialog, nullptr);
        RECT icon = icon_rect(dialog);
        LONG x = (r.left_top ? icon.left : icon.right) + r.dx, y = (r.left_top ? icon.top : icon.bottom) + r.dy;
        post_double_click(dialog, x, y);
        if (r.rescue) {
            EXPECT_EQ(corvel.wait(30000), 0);
            std::vector<client_run> runs = client_runs();
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0].parameters, kFixed + " /RESCUE");
        } else {
            EXPECT_EQ(corvel.wait(1500), -1) << "the launcher ended";
            EXPECT_TRUE(IsWindowVisible(dialog));
            press(dialog, IDCANCEL);
            EXPECT_EQ(corvel.wait(30000), 1);
            EXPECT_TRUE(client_runs(1, 0).empty());
        }
    }
}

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
    EXPECT_EQ(client_runs(2).size(), 2u);
    press(dialog, IDCANCEL);
    EXPECT_EQ(corvel.wait(30000), 1);
    EXPECT_EQ(client_runs(3, 500).size(), 2u) << "closing started the client";
}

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
    EXPECT_TRUE(client_runs(1, 500).empty());
}

TEST_F(Launcher, AClientThatCannotStartEndsWithTwo) {
    install_product();
    DeleteFileW((product / L"QUILLON.EXE").c_str());
    child_process corvel(product / L"Corvel.exe", L"", elsewhere.path());
    HWND dialog = launcher_dialog(corvel);
    ASSERT_NE(dialog, nullptr);
    press(dialog, IDOK);
    // The shell may say so in a box of its own; whatever it shows is closed.
    std::vector<box_answer> boxes = {{L"", IDOK}};
    EXPECT_EQ(answer_boxes_and_wait(corvel.handle(), corvel.id(), boxes, 30000), 2);
}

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
