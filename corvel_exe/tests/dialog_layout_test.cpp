// Dialog 101 as Corvel.exe carries it: created in this process from the
// shipped file's template, so that its layout can be measured in dialog units.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "test_support.h"

namespace {

// Answers FALSE to every message, so the dialog keeps only what its template gives it and none of
// LauncherDialogProc runs.
INT_PTR CALLBACK quiet_dialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Loads the built Corvel.exe beside the test as a data file, so its resources can be read without
// running it, and creates dialog 101 from its template in this process.
class LauncherDialog : public ::testing::Test {
protected:
    HMODULE corvel = nullptr;
    HWND dialog = nullptr;

    void SetUp() override {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring path(self);
        path = path.substr(0, path.find_last_of(L'\\') + 1) + L"Corvel.exe";
        corvel = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(corvel, nullptr);
        HRSRC found = FindResourceW(corvel, MAKEINTRESOURCEW(101), RT_DIALOG);
        ASSERT_NE(found, nullptr) << "no dialog 101";
        // The template points into the loaded module, so the module stays loaded until TearDown,
        // which destroys the dialog before freeing it.
        auto *dialog_template = static_cast<const DLGTEMPLATE *>(LockResource(LoadResource(corvel, found)));
        dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialog_template, nullptr, quiet_dialog, 0);
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override {
        if (dialog) DestroyWindow(dialog);
        if (corvel) FreeLibrary(corvel);
    }

    // Converts a rectangle from dialog units to pixels with this dialog's font, as the template's
    // coordinates are dialog units; (0,0,187,93) gives the expected client size.
    RECT in_pixels(int x, int y, int cx, int cy) {
        RECT r = {x, y, x + cx, y + cy};
        MapDialogRect(dialog, &r);
        return r;
    }
};

TEST_F(LauncherDialog, CaptionFontSizeAndFrame) {
    wchar_t caption[32];
    GetWindowTextW(dialog, caption, 32);
    EXPECT_STREQ(caption, L"確認");
    LONG style = GetWindowLongW(dialog, GWL_STYLE);
    // Each style bit is checked on its own, so a missing one is reported by its value in
    // hexadecimal.
    for (LONG bit : {LONG(WS_POPUP), LONG(WS_CAPTION), LONG(WS_SYSMENU), LONG(DS_MODALFRAME)}) EXPECT_EQ(style & bit, bit) << std::hex << bit;

    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_STREQ(font.lfFaceName, L"ＭＳ Ｐゴシック");
    HDC screen = GetDC(nullptr);
    // An 11-point font: at 96 pixels per inch the height is -MulDiv(11, 96, 72) = -15, negative
    // because it names the character height.
    EXPECT_EQ(font.lfHeight, -MulDiv(11, GetDeviceCaps(screen, LOGPIXELSY), 72));
    ReleaseDC(nullptr, screen);

    RECT client, expected = in_pixels(0, 0, 187, 93);
    GetClientRect(dialog, &client);
    // Only right and bottom are compared, since a client rectangle always starts at 0,0.
    EXPECT_EQ(client.right, expected.right);
    EXPECT_EQ(client.bottom, expected.bottom);
}

TEST_F(LauncherDialog, ControlsInTabOrderWithTheirPlacesTextsAndKinds) {
    struct row {
        int id;
        const wchar_t *text;
        int x, y, cx, cy;
        const wchar_t *window_class;
        LONG kind;  // the low style bits (button kind, static kind)
        LONG flags;  // further style bits that must be set
    } rows[] = {
        {1, L"開始", 68, 72, 50, 14, L"Button", BS_DEFPUSHBUTTON, WS_TABSTOP},
        {2, L"閉じる", 119, 72, 50, 14, L"Button", BS_PUSHBUTTON, WS_TABSTOP},
        {1000, L"", 30, 7, 150, 60, L"Static", SS_LEFT, WS_GROUP},
        {1001, nullptr, 7, 7, 20, 20, L"Static", SS_ICON, 0},
        {1002, L"設定(&S)", 17, 72, 50, 14, L"Button", BS_PUSHBUTTON, WS_TABSTOP},
    };
    // Children come in creation order, which is the template's order and the tab order; each row
    // must match the next child.
    HWND control = GetWindow(dialog, GW_CHILD);
    for (const row &r : rows) {
        SCOPED_TRACE(r.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(GetDlgCtrlID(control), r.id);
        if (r.text) {
            wchar_t text[64];
            GetWindowTextW(control, text, 64);
            EXPECT_STREQ(text, r.text);
        }
        wchar_t window_class[32];
        GetClassNameW(control, window_class, 32);
        // Class names are compared without regard to letter case.
        EXPECT_EQ(CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, window_class, -1, r.window_class, -1), CSTR_EQUAL)
            << testing_support::utf8(window_class);
        LONG style = GetWindowLongW(control, GWL_STYLE);
        // The low five bits hold the control's kind: BS_PUSHBUTTON is 0, BS_DEFPUSHBUTTON 1,
        // SS_LEFT 0, SS_ICON 3.
        EXPECT_EQ(style & 0x1F, r.kind);
        EXPECT_EQ(style & r.flags, r.flags);
        // Clicks on the icon must reach the dialog, not stop at the icon.
        if (r.id == 1001) {
            EXPECT_EQ(style & SS_NOTIFY, 0);
        }

        RECT place, expected = in_pixels(r.x, r.y, r.cx, r.cy);
        GetWindowRect(control, &place);
        // Window rectangles are in screen coordinates; mapping both corners puts them in dialog
        // client coordinates, the ones MapDialogRect gives.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&place), 2);
        EXPECT_EQ(place.left, expected.left);
        EXPECT_EQ(place.top, expected.top);
        // An icon control takes the icon's size once one is set; the rest keep theirs.
        if (r.id != 1001) {
            EXPECT_EQ(place.right, expected.right);
            EXPECT_EQ(place.bottom, expected.bottom);
        }
        control = GetWindow(control, GW_HWNDNEXT);
    }
    // After the fifth row the walk must have run out of children.
    EXPECT_EQ(control, nullptr) << "more controls than the five";
}

TEST_F(LauncherDialog, TheTwoExplanations) {
    wchar_t text[512];
    // Strings come from the Corvel module, not the test's own, and a missing string stops the test
    // before the buffer is compared.
    ASSERT_GT(LoadStringW(corvel, 1, text, 512), 0);
    EXPECT_STREQ(text,
                 L"Linoraのアップデートを行います。\nアップデートを行うことで時刻表などを更新することが出来ます。\n"
                 L"「開始」ボタンをクリックして処理を続行してください。");
    ASSERT_GT(LoadStringW(corvel, 2, text, 512), 0);
    EXPECT_STREQ(text, L"Linoraのインストールを行います。\n「開始」ボタンをクリックして処理を続行してください。");
}

// The shipped file runs with the invoking user's rights on Vista to 10, with
// version 6 of the common controls (which draw the shields).
TEST_F(LauncherDialog, ManifestAsInvokerVistaToTenCommonControlsSix) {
    // Type 24 is RT_MANIFEST and id 1 an executable's manifest; the text is taken with its exact
    // size, since a resource need not end in a zero.
    HRSRC found = FindResourceW(corvel, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr) << "no manifest";
    std::string manifest(static_cast<const char *>(LockResource(LoadResource(corvel, found))), SizeofResource(corvel, found));
    // Each part is searched for as plain text, so attribute order and other content of the
    // manifest do not matter.
    for (const char *part : {"level=\"asInvoker\"", "{e2011457-1546-43c5-a5fe-008deee3d3f0}",
                             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
                             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

}  // namespace
