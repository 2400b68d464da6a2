// What the launcher's whole-run tests share: a product folder with Corvel.exe
// and a stand-in QUILLON.EXE that records how it was started.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "windows_helpers.h"

namespace launcher_tests {

using namespace testing_support;

const std::wstring kCaption = L"確認";
const std::string kFixed = "/INI:.\\VESTRA.INI /LOG:.\\QUILLON.LOG";
const std::wstring kUpdateText =
    L"Linoraのアップデートを行います。\nアップデートを行うことで時刻表などを更新することが出来ます。\n"
    L"「開始」ボタンをクリックして処理を続行してください。";
const std::wstring kInstallText = L"Linoraのインストールを行います。\n「開始」ボタンをクリックして処理を続行してください。";

inline std::wstring bin_file(const std::wstring &name) {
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
inline HWND launcher_dialog(const child_process &corvel) {
    HWND dialog = wait_for_window(corvel.id(), kCaption);
    EXPECT_NE(dialog, nullptr) << "no dialog 確認";
    Sleep(200);  // let it finish its initialisation
    return dialog;
}

// The icon's rectangle in the dialog's client coordinates.
inline RECT icon_rect(HWND dialog) {
    RECT icon{};
    GetWindowRect(GetDlgItem(dialog, 1001), &icon);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&icon), 2);
    return icon;
}

inline void post_double_click(HWND dialog, LONG x, LONG y) {
    PostMessageW(dialog, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageW(dialog, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

}  // namespace launcher_tests
