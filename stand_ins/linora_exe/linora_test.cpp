// The route planner's stand-in as the client and the installer meet it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "test_support.h"
#include "windows_helpers.h"

namespace {

using namespace testing_support;

// Joins name onto the folder of the running test program.
std::wstring bin_file(const std::wstring &name) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring bin(self);
    return bin.substr(0, bin.find_last_of(L'\\') + 1) + name;
}

// Rereads the file every 50 ms, up to 300 times (about 15 s), until part appears, and returns the
// last text either way so a failed expectation can print it.
std::string wait_for_text(const std::wstring &path, const std::string &part) {
    std::string text;
    for (int i = 0; i < 300 && (text = read_file(path)).find(part) == std::string::npos; ++i) Sleep(50);
    return text;
}

// Several processes may own a window of this class, so the match is by owning process; it retries
// for about 15 s while the window is still being made.
HWND shadow_of(DWORD process_id) {
    for (int i = 0; i < 300; ++i) {
        HWND shadow = nullptr;
        while ((shadow = FindWindowExW(nullptr, shadow, L"LinoraShadowWindowClass", nullptr))) {
            DWORD owner = 0;
            GetWindowThreadProcessId(shadow, &owner);
            if (owner == process_id) return shadow;
        }
        Sleep(50);
    }
    return nullptr;
}

TEST(LinoraStandIn, PassesItsWindowToTheClientClosesOnRequestAndStartsAgain) {
    temp_folder product;
    ASSERT_TRUE(CopyFileW(bin_file(L"LINORA.EXE").c_str(), (product / L"LINORA.EXE").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(bin_file(L"recorder.exe").c_str(), (product / L"QUILLON.EXE").c_str(), FALSE));

    for (const wchar_t *arguments : {L"/update", L""}) {
        SCOPED_TRACE(utf8(arguments));
        // Emptied each round so that finds see only this round's lines.
        DeleteFileW((product / L"QUILLON.RECORD").c_str());
        DeleteFileW((product / L"LINORA.RECORD").c_str());
        child_process linora(product / L"LINORA.EXE", arguments, product.path());
        HWND window = wait_for_window(linora.id(), L"Linora");
        ASSERT_NE(window, nullptr);
        HWND shadow = shadow_of(linora.id());
        ASSERT_NE(shadow, nullptr) << "no LinoraShadowWindowClass window";
        EXPECT_FALSE(IsWindowVisible(shadow));

        if (*arguments) {
            char owner[64];
            // Formatted as start_client does, handle cast to unsigned with 0x%x, so the texts
            // match byte for byte.
            snprintf(owner, sizeof owner, "/OWNER:0x%x", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(window)));
            std::string client = wait_for_text(product / L"QUILLON.RECORD", "folder");
            EXPECT_NE(client.find(std::string("parameters /INI:.\\VESTRA.INI /LOG:.\\QUILLON.LOG ") + owner +
                                  " /TITLE:Linora\r\n"),
                      std::string::npos)
                << client;
        }
        // The client's close request ends it, as the planner ends for an update.
        SendMessageW(window, WM_USER + 99, 0, 0);
        // Exit code 0 is what wWinMain returns once PostQuitMessage(0) ends its loop.
        EXPECT_EQ(linora.wait(15000), 0);
        EXPECT_NE(read_file(product / L"LINORA.RECORD").find("message 0x0463 wParam=0 lParam=0\r\nclosing\r\n"),
                  std::string::npos);
    }
}

}  // namespace
