// QUILLON.EXE as a whole process under Wine, in a product folder of the
// test's, with the owner stand-in and the update server stand-in.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "last_access.h"
#include "owner_restart.h"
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
    // So does an answer past 1 MB, which is no answer, whatever it offers.
    answer("result=0\r\ntitle=x\r\nurl=http://h.example/a.exe\r\nsize=10\r\n" + std::string(1024 * 1024, 'x'));
    run(check + L" /FORCE");
    EXPECT_EQ(last_access(), 12345);

    EXPECT_EQ(owner.results(), (std::vector<int>{0, -1, 1, -1, -1}));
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
    EXPECT_TRUE(std::regex_search(text, std::regex("CopyFile\\(\"[^\"]+\\\\lumet\\.dat\", \"lumet\\.dat\", FALSE\\) failed\\. \\[[1-9]\\d*\\]")))
        << text;
    // The database stayed as it was, with nothing left beside it.
    EXPECT_EQ(read_file(product / L"lumet.dat").substr(0, 4), "101\t");
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((product / L"QLN*.tmp").c_str(), &found);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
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

// Killed at any point of a check, the client leaves the settings file and
// the database whole: the old one or the new one, never a part. Rounds:
// QUILLON_KILL_ROUNDS (default 12).
TEST_F(Client, KilledDuringACheckLeavesSettingsAndDatabaseWhole) {
    const std::wstring ini_path = product / L"VESTRA.INI";
    std::string ini = read_file(ini_path);
    ini.insert(ini.find("[MAIN]"), "LAST_ACCESS=1\r\n");
    ini = with_planner_keys(ini);
    ASSERT_GT(ini.size(), 1000000u);
    write_file(ini_path, ini);
    answer("result=0\r\ntitle=x\r\nurl=http://h.example/a.exe\r\nsize=10\r\n");
    const std::string database = read_file(product / L"lumet.dat");
    const std::string others = without_keys(ini, {"LAST_ACCESS"});
    const std::wstring check = std::wstring(standard) + L"/CHECK /FORCE";

    // One whole check tells how long one takes, and what it leaves.
    DWORD started = GetTickCount();
    ASSERT_EQ(run(check), 0);
    const DWORD whole = GetTickCount() - started;
    ASSERT_NE(last_access(), 1);
    ASSERT_EQ(without_keys(read_file(ini_path), {"LAST_ACCESS"}), others);

    const int rounds = kill_rounds(12);
    const unsigned seed = GetTickCount();
    std::mt19937 random(seed);
    int killed = 0, noted = 0;
    for (int round = 0; round < rounds; ++round) {
        WritePrivateProfileStringW(L"QUILLON", L"LAST_ACCESS", L"1", ini_path.c_str());
        // Half of the rounds at a random point, half at the moment the
        // settings file or the database is seen to change, which is when a
        // rewrite in place has cut it.
        const file_watch watched(round % 4 == 3 ? product / L"lumet.dat" : ini_path);
        std::uniform_int_distribution<DWORD> anywhere(0, whole);
        const bool at_write = round % 2;
        const DWORD delay = at_write ? 0 : anywhere(random);
        child_process client(L"QUILLON.EXE", check, product.path());
        ASSERT_TRUE(client.started());
        if (at_write) {
            for (DWORD until = GetTickCount() + 10000; GetTickCount() < until;)
                if (WaitForSingleObject(client.handle(), 0) == WAIT_OBJECT_0 || watched.changed()) break;
        } else {
            Sleep(delay);
        }
        killed += kill_by_id(client.id());  // not ended by itself
        client.wait(10000);
        const std::string now = read_file(ini_path);
        ASSERT_TRUE(without_keys(now, {"LAST_ACCESS"}) == others) << "round " << round << " after " << delay << " ms, seed " << seed
                                                    << ", " << now.size() << " bytes";
        noted += last_access() != 1;
        ASSERT_TRUE(read_file(product / L"lumet.dat") == database) << "round " << round << " after " << delay << " ms";
    }
    std::printf("kill rounds: %d, killed before the end: %d, LAST_ACCESS noted: %d, one check: %lu ms, seed %u\n",
                rounds, killed, noted, static_cast<unsigned long>(whole), seed);
}

// A packed local time `offset` seconds from now, by the platform's clock.
int packed_local_time(long long offset) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME f;
    SystemTimeToFileTime(&now, &f);
    ULARGE_INTEGER t{{f.dwLowDateTime, f.dwHighDateTime}};
    t.QuadPart += static_cast<unsigned long long>(offset * 10000000ll);
    f = {t.LowPart, t.HighPart};
    SYSTEMTIME then;
    FileTimeToSystemTime(&f, &then);
    return PackLastAccess({then.wYear, then.wMonth, then.wDay, then.wHour, then.wMinute});
}

TEST_F(Client, BackgroundCheckGoesAheadAfterSixHoursAndAfterTheClockWasSetBack) {
    owner_program owner(product / L"owner.txt");
    const std::wstring check = standard + owner.option() + L" /CHECK";
    answer("result=0\r\ntitle=x\r\nurl=http://h.example/a.exe\r\nsize=10\r\n");
    // The C runtime is told of another zone: the check must go by the platform's.
    SetEnvironmentVariableW(L"TZ", L"XYZ-5");
    struct {
        const char *name;
        long long offset;
        bool asks;
    } cases[] = {
        {"six hours and two minutes ago", -(6 * 3600 + 120), true},
        {"five hours and 57 minutes ago", -(6 * 3600 - 180), false},
        {"clock set back a day", 24 * 3600, true},
        {"clock set back ten minutes", 600, true},
    };
    std::vector<int> want;
    for (const auto &c : cases) {
        const int stored = packed_local_time(c.offset);
        WritePrivateProfileStringW(L"QUILLON", L"LAST_ACCESS", std::to_wstring(stored).c_str(),
                                   (product / L"VESTRA.INI").c_str());
        run(check);
        EXPECT_EQ(request().empty(), !c.asks) << c.name;
        if (c.asks)
            EXPECT_NEAR(last_access(), packed_local_time(0), 2) << c.name;  // noted anew
        else
            EXPECT_EQ(last_access(), stored) << c.name;
        want.push_back(c.asks ? 1 : -1);
    }
    SetEnvironmentVariableW(L"TZ", nullptr);
    EXPECT_EQ(owner.results(), want);
}

// An owner that closes itself during a check is not started again: only an
// update session or a bus flow restarts it.
TEST_F(Client, OwnerGoneDuringACheckIsNotRestarted) {
    owner_program owner(product / L"owner.txt");
    // The server takes its time, so the owner is gone before the check ends.
    std::string ini = read_file(product / L"VESTRA.INI");
    ini.replace(ini.find("UPDURL="), ini.find("\r\n") - ini.find("UPDURL="), "UPDURL=http://" + utf8(peer("PEER_HTTP")) + "/stall/3");
    write_file(product / L"VESTRA.INI", ini);
    child_process client(L"QUILLON.EXE", standard + owner.option() + L" /CHECK /FORCE", product.path());
    for (int i = 0; i < 200 && log().find("DoCheck| URL : ") == std::string::npos; ++i) Sleep(50);
    PostMessageW(owner.window(), WM_USER + 99, 0, 0);
    EXPECT_EQ(client.wait(60000), 0);
    std::string text = log();
    EXPECT_NE(text.find("DoCheck| URL : http://"), std::string::npos) << text;
    EXPECT_NE(text.find("Owner Name: owner.exe"), std::string::npos) << text;
    // The result had nobody to go to, and nothing was started again.
    EXPECT_NE(text.find(ansi(L"【Err】\t:PostMessage-false")), std::string::npos);
    EXPECT_EQ(text.find(ansi(L"親アプリを再起動します。")), std::string::npos);
    Sleep(1000);
    std::string record = read_file(product / L"owner.txt");
    EXPECT_EQ(record.find("started"), record.rfind("started")) << record;
}

// The user SID of this process, in the descriptor language.
std::wstring own_sid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    unsigned char buffer[256];
    DWORD size = 0;
    std::wstring out;
    wchar_t *text = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, &text)) {
        out = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return out;
}

// The client's mutex name, made first with this descriptor.
HANDLE squat(const std::wstring &sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
    HANDLE mutex = CreateMutexW(&attributes, FALSE, L"Global\\QUILLON@ORVANE");
    LocalFree(sd);
    return mutex;
}

TEST_F(Client, AMutexSomeoneElseMadeDoesNotStopARun) {
    owner_program owner(product / L"owner.txt");
    const std::wstring user = own_sid();
    ASSERT_FALSE(user.empty());
    struct {
        std::wstring sddl;
        bool runs;
    } cases[] = {
        {L"O:" + user + L"D:(A;;GA;;;WD)", true},                    // a user's, open to all
        {L"O:" + user + L"D:(D;;GA;;;BA)(A;;GA;;;WD)", true},        // a user's that shuts administrators out
        {L"O:BAD:P(A;;0x1f0001;;;SY)(A;;0x1f0001;;;BA)", false},  // a run of ours
    };
    std::size_t reported = 0;
    for (const auto &c : cases) {
        HANDLE held = squat(c.sddl);
        ASSERT_NE(held, nullptr) << utf8(c.sddl);
        DeleteFileW((product / L"QUILLON.LOG").c_str());
        run(standard + owner.option() + L" /CHECK");
        CloseHandle(held);
        if (c.runs) ++reported;
        EXPECT_EQ(owner.results().size(), reported) << utf8(c.sddl);
        EXPECT_EQ(log().find("was made by someone else") != std::string::npos, c.runs) << utf8(c.sddl);
    }
}

// An elevated copy (QUILLON.EXE with its libraries in a folder of its own,
// started with "/ERASE" in the product folder).
class ElevatedClient : public Client {
protected:
    // No record of an installation but the one a test makes.
    ElevatedClient() { remove_product_path(); }
    ~ElevatedClient() override { remove_product_path(); }
    temp_folder copies, elsewhere;
    std::wstring copy_folder() {
        static int n = 0;
        const std::wstring folder = copies / (L"QLD" + std::to_wstring(++n));
        CreateDirectoryW(folder.c_str(), nullptr);
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring bin(self);
        bin.resize(bin.find_last_of(L'\\') + 1);
        for (const wchar_t *file : {L"QUILLON.EXE", L"lumet.dll", L"download.dll", L"logging.dll"})
            CopyFileW((bin + file).c_str(), (folder + L"\\" + file).c_str(), FALSE);
        return folder;
    }
    int run_copy(const std::wstring &arguments, const std::wstring &start = L"") {
        child_process client(copy_folder() + L"\\QUILLON.EXE", arguments + L" /ERASE", start.empty() ? product.path() : start);
        const int code = client.wait(60000);
        EXPECT_NE(code, -1) << "the copy did not end";
        return code;
    }
};

TEST_F(ElevatedClient, SettingsAndLogOnlyFromItsStartFolder) {
    owner_program owner(product / L"owner.txt");
    write_file(elsewhere / L"x.ini", read_file(product / L"VESTRA.INI"));
    const std::wstring ini = L"\"/INI:" + (product / L"VESTRA.INI") + L"\" ",
                       log_here = L"\"/LOG:" + (product / L"QUILLON.LOG") + L"\" ";
    const std::wstring other_ini = L"\"/INI:" + (elsewhere / L"x.ini") + L"\" ", other_log = L"\"/LOG:" + (elsewhere / L"x.log") + L"\" ";
    const std::wstring check = owner.option() + L" /CHECK /FORCE";
    // A name in the product folder whose ANSI spelling (the logging library's)
    // leads elsewhere: the yen sign becomes a backslash in code page 932.
    const std::wstring sibling = elsewhere.path().substr(elsewhere.path().find_last_of(L'\\') + 1);
    const std::wstring yen_log = L"\"/LOG:" + (product / (L"y\u00A5..\u00A5..\u00A5" + sibling + L"\u00A5x.log")) + L"\" ";
    answer("result=0\r\n");

    // Settings or log outside: refused before anything is read, written or asked.
    for (const std::wstring &arguments : {ini + other_log, other_ini + log_here, other_ini + other_log,
                                          L"\"/INI:" + (product / L"sub\\..\\..\\x.ini") + L"\" " + log_here}) {
        run_copy(arguments + check);
        EXPECT_FALSE(file_exists(elsewhere / L"x.log")) << utf8(arguments);
        EXPECT_EQ(log(), "") << utf8(arguments);
        EXPECT_EQ(GetPrivateProfileIntW(L"QUILLON", L"LAST_ACCESS", 0, (elsewhere / L"x.ini").c_str()), 0u);
        EXPECT_EQ(request(), "") << utf8(arguments);
    }
    EXPECT_TRUE(owner.results().empty());
    EXPECT_EQ(last_access(), 0);

    // Both in the product folder: the copy runs, and its folder goes with it.
    run_copy(ini + log_here + check);
    EXPECT_NE(request(), "");
    EXPECT_EQ(owner.results().size(), 1u);
    EXPECT_NE(log().find("Working Directory: " + utf8(copies.path()) + "\\QLD"), std::string::npos) << log();

    // A log in the product folder whose ANSI spelling leads elsewhere: the copy runs without a log.
    run_copy(ini + yen_log + check);
    EXPECT_FALSE(file_exists(elsewhere / L"x.log"));
    EXPECT_NE(request(), "");
    EXPECT_EQ(owner.results().size(), 2u);
}

// The installer records where the product is; a copy started anywhere else
// (by a program of the user's, in a folder with settings of its own) runs
// nothing. Without a record it starts as it always did.
TEST_F(ElevatedClient, StartsOnlyInTheRecordedInstallationFolder) {
    owner_program owner(product / L"owner.txt");
    const std::wstring arguments = L"\"/INI:" + (product / L"VESTRA.INI") + L"\" \"/LOG:" + (product / L"QUILLON.LOG") +
                                   L"\" " + owner.option() + L" /CHECK /FORCE";
    answer("result=0\r\n");
    // The same folder spelt otherwise: through a link, which the installer's record may hold.
    const bool linked = make_link(elsewhere / L"linked", product.path());
    struct {
        const wchar_t *recorded;  // nullptr: no record
        bool runs;
    } cases[] = {{L"elsewhere", false}, {L"product", true}, {L"linked", true}, {nullptr, true}};
    std::size_t reported = 0;
    for (const auto &c : cases) {
        if (c.recorded && std::wstring(c.recorded) == L"linked" && !linked) continue;
        remove_product_path();
        if (c.recorded)
            ASSERT_TRUE(set_product_path(std::wstring(c.recorded) == L"product"  ? product.path()
                                         : std::wstring(c.recorded) == L"linked" ? elsewhere / L"linked"
                                                                                 : elsewhere.path()));
        DeleteFileW((product / L"QUILLON.LOG").c_str());
        run_copy(arguments);
        if (c.runs) ++reported;
        EXPECT_EQ(owner.results().size(), reported) << utf8(c.recorded ? c.recorded : L"none");
        EXPECT_EQ(request() != "", c.runs) << utf8(c.recorded ? c.recorded : L"none");
        EXPECT_EQ(log() != "", c.runs);
    }
    // Started, with its settings named, through that link: the folder it
    // leads to is the one checked and the one used from then on.
    if (linked) {
        ASSERT_TRUE(set_product_path(product.path()));
        const std::wstring through = elsewhere / L"linked";
        run_copy(L"\"/INI:" + through + L"\\VESTRA.INI\" \"/LOG:" + through + L"\\QUILLON.LOG\" " + owner.option() +
                     L" /CHECK /FORCE",
                 through);
        EXPECT_EQ(owner.results().size(), reported + 1);
        EXPECT_NE(log(), "");
        remove_link(through);
    }
}

TEST(OwnerRestart, WhenItIsWantedAndDue) {
    struct {
        int mode, result;
        wchar_t answer;
        bool launch_pad, wanted;
    } cases[] = {
        {0, 0, L'0', false, true},  {0, -1, L'0', false, false}, {0, 0, L'1', false, false},
        {0, 0, L'6', true, false},  {0, 0, L'9', false, true},   {1, 0, L'1', true, true},
        {1, -1, L'0', false, false}, {2, 3, L'0', false, true},  {2, -2, L'0', false, false},
        {3, 1, L'0', false, false}, {4, 0, L'0', false, false},  {5, 1, L'0', false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OwnerRestartWanted(c.mode, c.result, c.answer, c.launch_pad), c.wanted)
            << c.mode << " " << c.result << " " << static_cast<char>(c.answer) << " " << c.launch_pad;
    EXPECT_TRUE(OwnerRestartDue(true, L"owner.exe", false));
    EXPECT_FALSE(OwnerRestartDue(true, L"owner.exe", true));  // the owner is still there
    EXPECT_FALSE(OwnerRestartDue(true, L"", false));          // no owner was known
    EXPECT_FALSE(OwnerRestartDue(false, L"owner.exe", false));
}

// The restart of an owner that closed itself: with the owner's token, and
// through the shell when there is none; either way in the current folder.
TEST(OwnerRestart, StartedAgainWithItsOptions) {
    temp_folder dir;
    HANDLE own = nullptr, token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE, &own));
    ASSERT_TRUE(DuplicateTokenEx(own, TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ADJUST_DEFAULT |
                                          TOKEN_ADJUST_SESSIONID,
                                 nullptr, SecurityImpersonation, TokenPrimary, &token));
    CloseHandle(own);
    wchar_t self[MAX_PATH], previous[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring owner = self;
    owner = owner.substr(0, owner.find_last_of(L'\\') + 1) + L"owner.exe";
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(dir.path().c_str());

    for (HANDLE with : {token, static_cast<HANDLE>(nullptr)}) {
        std::wstring record = dir / (with ? L"token.txt" : L"shell.txt");
        std::wstring log_file = dir / (with ? L"token.log" : L"shell.log");
        {
            CQuillonApp app;
            logstreamheader *stream = nullptr;
            ASSERT_EQ(logging_create_file_stream(ansi(log_file).c_str(), 1, &stream), 0);
            ASSERT_GE(logging_attach_stream(app.m_core, stream), 0);
            app.RestartOwner(owner, L" \"/record:" + record + L"\" /a /b", with);
        }
        std::string text;
        for (int i = 0; i < 100 && text.find("hwnd") == std::string::npos; ++i, Sleep(50)) text = read_file(record);
        EXPECT_NE(text.find("started \"/record:"), std::string::npos) << text;
        EXPECT_NE(text.find("\" /a /b\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("folder " + utf8(dir.path()) + "\r\n"), std::string::npos) << text;
        std::smatch m;
        if (std::regex_search(text, m, std::regex("hwnd (\\d+)")))
            PostMessageW(reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoul(m[1]))), WM_USER + 99, 0, 0);
        // Which way it went: the token's start, or the shell's after none.
        std::string log_text = read_file(log_file);
        EXPECT_EQ(log_text.find("CreateProcessWithTokenW() succeeded. [0]") != std::string::npos, with != nullptr)
            << log_text;
        EXPECT_EQ(log_text.find("ShellExecute() succeeded. [0]") != std::string::npos, with == nullptr) << log_text;
    }
    SetCurrentDirectoryW(previous);
    CloseHandle(token);
}

}  // namespace
