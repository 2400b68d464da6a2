// QUILLON.EXE as a whole process under Wine, in a product folder of the
// test's, with the owner stand-in and the update server stand-in.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <regex>
#include <string>
#include <thread>

#include "quillon_app.h"
#include "client_fixture.h"
#include "test_support.h"

namespace {

using namespace testing_support;

const wchar_t *const standard = L"/INI:.\\VESTRA.INI /LOG:.\\QUILLON.LOG ";

TEST_F(Client, BackgroundCheckPostsItsResult) {
    owner_program owner(product / L"owner.txt");
    const std::wstring check = standard + owner.option() + L" /CHECK";
    answer("result=0\r\ntitle=x\r\nurl=http://h.example/a.exe\r\nsize=10\r\n");

    // A fresh file: no request, 0, and the time noted.
    EXPECT_EQ(run(check), 0);
    EXPECT_EQ(request(), "");
    int first = last_access();
    EXPECT_NE(first, 0);

    // Within six hours: -1 and nothing asked.
    run(check);
    EXPECT_EQ(request(), "");

    // Forced: the query goes out as the POST body, and the offer is reported.
    run(check + L" /force");
    std::string sent = request();
    EXPECT_NE(sent.find("\"body\": \"os=win&osv=1000&product=LINORA&ver=2612&upd=6.3.1.1&rst=0&ins=P1,P2"
                        "&shi=3-31&out=plane&bus=9-101-205\""),
              std::string::npos)
        << sent;
    EXPECT_NE(sent.find("\"method\": \"POST\""), std::string::npos);
    EXPECT_NE(sent.find("\"User-Agent\": \"Quillon/6.3\""), std::string::npos) << sent;

    // A download that fails leaves the time as it was.
    WritePrivateProfileStringW(L"QUILLON", L"LAST_ACCESS", L"12345", (product / L"VESTRA.INI").c_str());
    DeleteFileW((answers + L"\\" + name + L".dat").c_str());
    run(check + L" /FORCE");
    EXPECT_EQ(last_access(), 12345);

    EXPECT_EQ(owner.results(), (std::vector<int>{0, -1, 1, -1}));
}

TEST_F(Client, WithoutSettingsFileOrAsSecondInstanceItEndsSilently) {
    owner_program owner(product / L"owner.txt");
    run(L"/LOG:.\\QUILLON.LOG /CHECK " + owner.option());
    EXPECT_FALSE(file_exists(product / L"QUILLON.LOG"));

    HANDLE first = CreateMutexW(nullptr, FALSE, L"Global\\QUILLON@ORVANE");
    ASSERT_NE(first, nullptr);
    run(standard + owner.option() + L" /CHECK");
    CloseHandle(first);
    EXPECT_FALSE(file_exists(product / L"QUILLON.LOG"));
    EXPECT_TRUE(owner.results().empty());
}

TEST_F(Client, LogFileLinesAndWorkingFolderRemoved) {
    answer("result=0\r\n");
    run(std::wstring(standard) + L"/CHECK /FORCE");
    std::string text = log();
    EXPECT_TRUE(std::regex_search(text, std::regex("\\]\t={28}\\d{4}/\\d\\d/\\d\\d={28}\r\n"))) << text.substr(0, 300);
    EXPECT_NE(text.find("CQuillonApp::InitInstance| Command Line: /INI:.\\VESTRA.INI /LOG:.\\QUILLON.LOG /CHECK /FORCE\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("CQuillonApp::Download| WinHttpOpen(pszAgentW='Quillon/6.3', dwAccessType="), std::string::npos);
    EXPECT_NE(text.find("CQuillonApp::Download| WinHttpReceiveResponse() succeeded."), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("Working Directory: ([^\r]+)\r\n")));
    const std::string folder = m[1].str();
    EXPECT_FALSE(file_exists(std::wstring(folder.begin(), folder.end())));
    EXPECT_NE(text.find("RemoveDirectory(" + folder + ") succeeded."), std::string::npos);
}

TEST_F(Client, UnwritableLogGoesToTheTemporaryFolder) {
    const std::wstring file_name = name + L".LOG";
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring fallback = std::wstring(temp) + file_name;
    run(L"/INI:.\\VESTRA.INI /CHECK \"/LOG:" + (product / L"no-such-folder\\") + file_name + L"\"");
    std::string text = read_file(fallback);
    DeleteFileW(fallback.c_str());
    EXPECT_NE(text.find("Command Line: "), std::string::npos);
    EXPECT_NE(text.find("Working Directory: "), std::string::npos);
}

TEST_F(Client, DatabaseCopiedInAndBack) {
    // Held so that it can be read but not written: the copy back must fail, and say so.
    HANDLE held = CreateFileW((product / L"lumet.dat").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    answer("result=0\r\n");
    run(std::wstring(standard) + L"/CHECK /FORCE");
    CloseHandle(held);
    std::string text = log();
    EXPECT_NE(text.find("PathFileExists(\"lumet.dat\") succeeded."), std::string::npos);
    EXPECT_TRUE(std::regex_search(text, std::regex("CopyFile\\(\"[^\"]+\\\\lumet\\.dat\", \"lumet\\.dat\", FALSE\\) failed\\. \\[32\\]")))
        << text;
    // The query saw the companies of the copy.
    EXPECT_NE(text.find("&bus=9-101-205"), std::string::npos);
}

TEST_F(Client, MissingDatabaseIsNotCreated) {
    DeleteFileW((product / L"lumet.dat").c_str());
    answer("result=0\r\n");
    run(std::wstring(standard) + L"/CHECK /FORCE");
    EXPECT_FALSE(file_exists(product / L"lumet.dat"));
    std::string text = log();
    EXPECT_NE(text.find("PathFileExists(\"lumet.dat\") failed."), std::string::npos);
    EXPECT_NE(text.find("&bus=0"), std::string::npos);
}

// The restart of an owner that closed itself: with the owner's token, and
// through the shell when there is none.
TEST(OwnerRestart, StartedAgainWithItsOptions) {
    temp_folder dir;
    HANDLE own = nullptr, token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE, &own));
    ASSERT_TRUE(DuplicateTokenEx(own, TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ADJUST_DEFAULT |
                                          TOKEN_ADJUST_SESSIONID,
                                 nullptr, SecurityImpersonation, TokenPrimary, &token));
    CloseHandle(own);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring owner = self;
    owner = owner.substr(0, owner.find_last_of(L'\\') + 1) + L"owner.exe";

    for (HANDLE with : {token, static_cast<HANDLE>(nullptr)}) {
        std::wstring record = dir / (with ? L"token.txt" : L"shell.txt");
        {
            CQuillonApp app;
            app.RestartOwner(owner, L" \"/record:" + record + L"\" /a /b", with);
        }
        std::string text;
        for (int i = 0; i < 100 && text.find("hwnd") == std::string::npos; ++i, Sleep(50)) text = read_file(record);
        EXPECT_NE(text.find("started \"/record:"), std::string::npos) << text;
        EXPECT_NE(text.find("\" /a /b\r\n"), std::string::npos) << text;
        std::smatch m;
        if (std::regex_search(text, m, std::regex("hwnd (\\d+)")))
            PostMessageW(reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoul(m[1]))), WM_USER + 99, 0, 0);
    }
    CloseHandle(token);
}

}  // namespace
