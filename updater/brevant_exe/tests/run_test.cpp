// Brevant.exe as a whole run under Wine: a package folder (installer, info
// file, files) and a destination made by the test; message boxes answered
// through window messages.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>
#include <commctrl.h>

#include <regex>
#include <string>
#include <vector>

#include "test_support.h"
#include "windows_helpers.h"

namespace {

using namespace testing_support;

const wchar_t *const updated = L"正常に更新しました。";
const wchar_t *const operation_failed = L"更新処理が失敗しました。もう一度始めからやり直してください。";

class Package : public testing::Test {
protected:
    temp_folder work;
    std::wstring pkg = work / L"pkg";
    std::wstring dest = work / L"Linora dest";  // with a blank, as C:\Program Files has

    void SetUp() override {
        CreateDirectoryW(pkg.c_str(), nullptr);
        CreateDirectoryW((pkg + L"\\data").c_str(), nullptr);
        CreateDirectoryW(dest.c_str(), nullptr);
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring bin(self);
        bin.resize(bin.find_last_of(L'\\') + 1);
        ASSERT_TRUE(CopyFileW((bin + L"Brevant.exe").c_str(), (pkg + L"\\Brevant.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW((bin + L"exit_with.exe").c_str(), (pkg + L"\\exit_with.exe").c_str(), FALSE));
        write_file(pkg + L"\\data\\new.txt", "new data\r\n");
        version(L"5.23");
        write_file(dest + L"\\ZENTA.DLL", "z");
        write_file(dest + L"\\VESTRA.INI", "[MAIN]\r\nINSTALLED=A,B,A\r\n");
        write_file(dest + L"\\old.txt", "old");
    }
    void version(const wchar_t *v) {
        std::string index(80, '\0');
        std::string text = ansi(v);
        index.replace(72, text.size(), text);
        write_file(dest + L"\\JR_IDX.DAT", index);
    }
    void info(const std::wstring &text) { write_file(pkg + L"\\Brevant.INF", ansi(text)); }
    std::wstring quoted_dest() const { return L"\"" + dest + L"\""; }

    // Runs the installer, answering the boxes in order; returns its exit code.
    int run(const std::wstring &arguments, std::vector<box_answer> answers = {}) {
        child_process installer(pkg + L"\\Brevant.exe", arguments);
        int code = answer_boxes_and_wait(installer.handle(), installer.id(), answers);
        boxes = answers;
        return code;
    }
    std::vector<box_answer> boxes;
    std::string installed() {
        wchar_t value[1024];
        GetPrivateProfileStringW(L"MAIN", L"INSTALLED", L"", value, 1024, (dest + L"\\VESTRA.INI").c_str());
        return utf8(value);
    }
};

FILETIME times(const std::wstring &path, FILETIME *created) {
    FILETIME write{};
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    GetFileTime(h, created, nullptr, &write);
    CloseHandle(h);
    return write;
}

TEST_F(Package, AutoSilentAppliesEveryOperation) {
    // The package file's time, a day back, is what the copy must carry.
    FILETIME source_time;
    HANDLE h = CreateFileW((pkg + L"\\data\\new.txt").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SYSTEMTIME yesterday;
    GetSystemTime(&yesterday);
    yesterday.wDay = yesterday.wDay > 1 ? yesterday.wDay - 1 : 2;
    SystemTimeToFileTime(&yesterday, &source_time);
    SetFileTime(h, nullptr, nullptr, &source_time);
    CloseHandle(h);

    info(L"id=PKG2026\r\ntarget=-5.1;5.2\r\ncreate=data\r\ncopy=data\\new.txt\r\nremove=old.txt\r\n"
         L"remove=missing.txt\r\nlog=時刻表/2026年12月版\r\nlog=コメントのみ\r\n"
         L"exe=exit_with.exe,0 %DSTPATH%\\data\r\nexenec=exit_with.exe,1\r\n"
         L"shortcut=%DESKTOP%\\Linora Test Ver.5,data\\new.txt\r\n");
    EXPECT_EQ(run(L"/auto /silent " + quoted_dest()), 0);

    EXPECT_EQ(read_file(dest + L"\\data\\new.txt"), "new data\r\n");
    FILETIME created;
    FILETIME written = times(dest + L"\\data\\new.txt", &created);
    EXPECT_EQ(CompareFileTime(&written, &source_time), 0);
    EXPECT_EQ(CompareFileTime(&created, &source_time), 0);
    EXPECT_FALSE(file_exists(dest + L"\\old.txt"));
    EXPECT_EQ(installed(), "A,B,PKG2026");

    std::string log = read_file(dest + L"\\update.log");
    EXPECT_NE(log.find(ansi(L"\tPKG2026\t時刻表\t2026年12月版\r\n")), std::string::npos) << log;
    EXPECT_NE(log.find(ansi(L"\tPKG2026\t\tコメントのみ\r\n")), std::string::npos) << log;

    std::string ran = read_file(pkg + L"\\ran.txt");
    EXPECT_NE(ran.find(" 0 \"" + utf8(dest) + "\\data\""), std::string::npos) << ran;
    EXPECT_NE(ran.find(" 1\n"), std::string::npos) << ran;  // exit code 1, but "nec"

    // An administrator's %DESKTOP% is the public one; "Ver.5" counts as an extension.
    wchar_t *desktop = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_PublicDesktop, 0, nullptr, &desktop)));
    std::wstring link = std::wstring(desktop) + L"\\Linora Test Ver.5";
    CoTaskMemFree(desktop);
    std::string bytes = read_file(link);
    DeleteFileW(link.c_str());
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x4c\0\0\0", 4));  // a shell link
    EXPECT_TRUE(boxes.empty());

    // The log: local time with milliseconds, the step and its source line, the
    // message in UTF-8, CR LF.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::string brevant_log = read_file(std::wstring(temp) + L"Brevant.log");
    std::string run_log = brevant_log.substr(brevant_log.rfind("wWinMain("));
    EXPECT_TRUE(std::regex_search(
        brevant_log, std::regex("\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] wWinMain\\(\\d+\\) Started: "
                                "lpCmdLine=\"/auto /silent \"[^\r\n]+\"\"\r\n")));
    EXPECT_NE(brevant_log.find(utf8(L") 07| log=時刻表/2026年12月版\r\n")), std::string::npos);
    EXPECT_EQ(run_log.substr(run_log.find(')')), ") Finished: nResult=0\r\n");
}

TEST_F(Package, ResultsAndTheirMessages) {
    struct scenario {
        const char *name;
        std::wstring info;
        std::wstring arguments;
        std::vector<box_answer> answers;
        int code;
        std::wstring last_text;
    };
    const std::wstring ok_target = L"id=P\r\ntarget=5.2\r\n";
    std::vector<scenario> scenarios = {
        {"success shown without auto", ok_target, L"/silent " + quoted_dest(), {{L"終了", IDOK}}, 0, updated},
        {"own success message", ok_target + L"success=できました#またね\r\n", L"/silent " + quoted_dest(),
         {{L"終了", IDOK}}, 0, L"できました\r\nまたね"},
        {"program fails", ok_target + L"exe=exit_with.exe,3\r\n", L"/auto /silent " + quoted_dest(), {{L"終了", IDOK}},
         4, operation_failed},
        {"bad info file", L"id=P\r\nfrobnicate=1\r\n", L"/auto /silent " + quoted_dest(), {{L"終了", IDOK}}, 2,
         L"設定ファイルの読み込みに失敗しました。"},
        {"not a target", L"id=P\r\ntarget=4\r\n", L"/auto /silent " + quoted_dest(), {{L"終了", IDOK}}, 6,
         L"対象となるLinoraが見つかりません。(6)"},
        {"confirmation declined", ok_target + L"kakunin=更新しますか？#よろしいですか\r\n", L"/silent " + quoted_dest(),
         {{L"確認", IDNO}}, -1, L"更新しますか？\r\nよろしいですか"},
        // Copy into a folder that does not exist: Retry fails again, Abort ends it.
        {"copy aborted", ok_target + L"copy=data\\new.txt\r\n", L"/auto /silent " + quoted_dest(),
         {{L"", IDRETRY}, {L"", IDABORT}, {L"終了", IDOK}}, 4, operation_failed},
        // The copy's box shows the system's text for the error.
        {"copy ignored", ok_target + L"copy=data\\new.txt\r\n", L"/auto /silent " + quoted_dest(), {{L"", IDIGNORE}}, 0,
         L"パスが見つかりません。\r\n"},
    };
    for (scenario &s : scenarios) {
        info(s.info);
        int code = run(s.arguments, s.answers);
        EXPECT_EQ(code, s.code) << s.name;
        ASSERT_EQ(boxes.size(), s.answers.size()) << s.name;
        for (const box_answer &b : boxes) EXPECT_TRUE(b.seen) << s.name << " " << utf8(b.caption);
        EXPECT_EQ(utf8(boxes.back().text), utf8(s.last_text)) << s.name;
    }
    EXPECT_EQ(installed(), "A,B,P");  // recorded once, by the runs that succeeded
}

TEST_F(Package, FileInUseStopsBeforeAnyChange) {
    write_file(dest + L"\\app.dll", "old library");
    write_file(pkg + L"\\app.dll", "new library");
    info(L"id=P\r\ntarget=5.2\r\nremove=old.txt\r\ncopy=app.dll\r\n");
    HANDLE held = CreateFileW((dest + L"\\app.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(run(L"/auto /silent " + quoted_dest(), {{L"終了", IDOK}}), 5);
    CloseHandle(held);
    EXPECT_EQ(utf8(boxes.back().text), utf8(L"アクセスできないファイルがあるため、処理を続行できません。中止します。"));
    EXPECT_EQ(read_file(dest + L"\\app.dll"), "old library");
    EXPECT_TRUE(file_exists(dest + L"\\old.txt"));
    EXPECT_EQ(installed(), "A,B,A");
}

TEST_F(Package, DestinationFromTheRegistry) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Orvane\\LinoraVER.5", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    std::wstring path = dest + L"\\";
    RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    info(L"id=REG\r\ntarget=5.2\r\ncopy=data\\new.txt\r\ncreate=data\r\n");
    int code = run(L"/auto /silent", {{L"", IDRETRY}, {L"", IDIGNORE}});  // copy before create: retried, ignored
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Orvane\\LinoraVER.5");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(file_exists(dest + L"\\data"));
    EXPECT_EQ(installed(), "A,B,REG");
}

TEST_F(Package, NoDestinationAndTheUserDeclinesToPick) {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Orvane\\LinoraVER.5");
    info(L"id=P\r\ntarget=5.2\r\n");
    EXPECT_EQ(run(L"/auto /silent", {{L"確認", IDNO}, {L"終了", IDOK}}), 3);
    EXPECT_EQ(utf8(boxes[0].text), utf8(L"対象となるLinoraが見つかりません。自分で指定しますか？"));
    EXPECT_EQ(utf8(boxes[1].text), utf8(L"対象となるLinoraが見つかりません。"));
}

}  // namespace

namespace {

class Live : public Package {};

TEST_F(Live, ProgressDialogShowsPathsAndSteps) {
    info(L"id=P\r\ntarget=5.2\r\nlog=first\r\nexe=exit_with.exe,0 3000\r\n");
    child_process installer(pkg + L"\\Brevant.exe", L"/auto " + quoted_dest());
    HWND dialog = wait_for_window(installer.id(), L"処理中です...", 15000);
    ASSERT_NE(dialog, nullptr);
    Sleep(500);
    EXPECT_NE(item_text(dialog, 1000).find(L"exit_with.exe"), std::wstring::npos) << utf8(item_text(dialog, 1000));
    EXPECT_NE(item_text(dialog, 1001).find(L"exit_with.exe"), std::wstring::npos) << utf8(item_text(dialog, 1001));
    HWND bar = GetDlgItem(dialog, 1002);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 1);  // the log line is done, the program runs
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 2);
    EXPECT_EQ(installer.wait(30000), 0);
}

// The running route planner is waited for (up to 15 s) before files are tested.
TEST_F(Live, RunningPlannerIsWaitedFor) {
    write_file(pkg + L"\\app.dll", "new");
    info(L"id=P\r\ntarget=5.2\r\ncopy=app.dll\r\n");
    child_process planner(L"owner.exe", L"\"/record:" + (work / L"planner.txt") + L"\"");
    HWND shadow = nullptr;
    for (int i = 0; i < 100 && !shadow; ++i, Sleep(50)) shadow = FindWindowW(L"LinoraShadowWindowClass", nullptr);
    ASSERT_NE(shadow, nullptr);
    HWND main_window = FindWindowW(L"LinoraOwnerStandIn", nullptr);

    ULONGLONG start = GetTickCount64();
    child_process installer(pkg + L"\\Brevant.exe", L"/auto /silent " + quoted_dest());
    Sleep(1500);
    EXPECT_EQ(WaitForSingleObject(installer.handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));  // still waiting
    PostMessageW(main_window, WM_USER + 99, 0, 0);  // the planner closes
    EXPECT_EQ(installer.wait(30000), 0);
    EXPECT_LT(GetTickCount64() - start, 12000u);
    EXPECT_EQ(read_file(dest + L"\\app.dll"), "new");
}

TEST_F(Live, PostProcessingRunsAfterSuccess) {
    wchar_t *programs = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &programs)));
    std::wstring folder = std::wstring(programs) + L"\\Linora Post Test";
    CoTaskMemFree(programs);
    CreateDirectoryW(folder.c_str(), nullptr);
    DeleteFileW((folder + L"\\ran.txt").c_str());
    ASSERT_TRUE(CopyFileW((pkg + L"\\exit_with.exe").c_str(), (folder + L"\\post.exe").c_str(), FALSE));
    info(L"id=P\r\ntarget=5.2\r\npost=%PROGRAM_FILES%\\Linora Post Test\\post.exe\r\n");
    EXPECT_EQ(run(L"/auto /silent " + quoted_dest()), 0);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::string log = read_file(std::wstring(temp) + L"Brevant.log");
    if (log.rfind("GetShellWindow() failed.") > log.rfind("StartProcess(")) {
        // No desktop shell (Wine has none): nothing is started, the update still succeeded.
        Sleep(500);
        EXPECT_EQ(read_file(folder + L"\\ran.txt"), "");
    } else {
        std::string ran;
        for (int i = 0; i < 100 && ran.empty(); ++i, Sleep(50)) ran = read_file(folder + L"\\ran.txt");
        // Started as the desktop's user, quoted for its blanks, with no arguments.
        EXPECT_EQ(ran, "\"" + ansi(folder) + "\\post.exe\"\n");
    }
    DeleteFileW((folder + L"\\ran.txt").c_str());
    DeleteFileW((folder + L"\\post.exe").c_str());
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
