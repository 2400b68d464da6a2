// Brevant.exe as a whole run under Wine: a package folder (installer, info
// file, files) and a destination made by the test; message boxes answered
// through window messages.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>
#include <commctrl.h>

#include <cstdlib>
#include <random>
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
    // A box beyond them is closed and its text kept in unexpected.
    int run(const std::wstring &arguments, std::vector<box_answer> answers = {}) {
        child_process installer(pkg + L"\\Brevant.exe", arguments);
        std::vector<box_answer> all = answers;
        all.insert(all.end(), 3, box_answer{L"", IDCANCEL});
        int code = answer_boxes_and_wait(installer.handle(), installer.id(), all);
        boxes.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(answers.size()));
        unexpected.clear();
        for (std::size_t i = answers.size(); i < all.size(); ++i)
            if (all[i].seen) unexpected.push_back(utf8(all[i].text));
        return code;
    }
    std::vector<box_answer> boxes;
    std::vector<std::string> unexpected;
    // What Brevant.log gained since the last call (the whole log the first time).
    std::string new_log() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        std::string log = read_file(std::wstring(temp) + L"Brevant.log");
        std::string added = log.size() >= log_seen ? log.substr(log_seen) : log;
        log_seen = log.size();
        return added;
    }
    std::size_t log_seen = 0;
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
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();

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
        std::string raw_info{};  // the info file's bytes, when not info
    };
    const std::wstring info_failed = L"設定ファイルの読み込みに失敗しました。";
    const std::wstring ok_target = L"id=P\r\ntarget=5.2\r\n";
    std::vector<scenario> scenarios = {
        {"success shown without auto", ok_target, L"/silent " + quoted_dest(), {{L"終了", IDOK}}, 0, updated},
        {"own success message", ok_target + L"success=できました#またね\r\n", L"/silent " + quoted_dest(),
         {{L"終了", IDOK}}, 0, L"できました\r\nまたね"},
        {"program fails", ok_target + L"exe=exit_with.exe,3\r\n", L"/auto /silent " + quoted_dest(), {{L"終了", IDOK}},
         4, operation_failed},
        {"bad info file", L"id=P\r\nfrobnicate=1\r\n", L"/auto /silent " + quoted_dest(), {{L"終了", IDOK}}, 2,
         info_failed},
        // A line of 1024 bytes was dropped whole, and its question never asked.
        {"line over 1023 bytes", ok_target + L"kakunin=" + std::wstring(1016, L'k') + L"\r\n", L"/silent " + quoted_dest(),
         {{L"終了", IDOK}}, 2, info_failed},
        {"info file in UTF-16", L"", L"/auto /silent " + quoted_dest(), {{L"終了", IDOK}}, 2, info_failed,
         std::string("\xFF\xFEi\0d\0=\0P\0\r\0\n\0f\0=\0\r\0\n\0", 26)},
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
        if (s.raw_info.empty()) info(s.info);
        else write_file(pkg + L"\\Brevant.INF", s.raw_info);
        int code = run(s.arguments, s.answers);
        EXPECT_EQ(code, s.code) << s.name;
        EXPECT_TRUE(unexpected.empty()) << s.name << ": " << unexpected.front();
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

// A path of the info file that leaves its folder fails its operation;
// nothing outside changes.
TEST_F(Package, PathsLeavingTheirFolderFail) {
    const std::wstring victim = work / L"victim.txt";
    wchar_t *known = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_PublicDesktop, 0, nullptr, &known)));
    const std::wstring desktop(known);
    CoTaskMemFree(known);
    const std::wstring above_desktop = desktop.substr(0, desktop.find_last_of(L'\\'));
    CreateDirectoryW((dest + L"\\data").c_str(), nullptr);
    write_file(dest + L"\\data\\new.txt", "in place");
    struct {
        const char *name;
        std::wstring line;
        std::wstring must_not_appear;
    } cases[] = {
        {"remove ..", L"remove=..\\victim.txt", L""},
        {"remove with slashes", L"remove=data/../../victim.txt", L""},
        {"remove absolute", L"remove=" + victim, L""},
        {"copy onto its own source", L"copy=..\\victim.txt", L""},
        {"copy absolute", L"copy=" + victim, L""},
        {"create ..", L"create=..\\made", work / L"made"},
        {"create absolute", L"create=" + (work / L"made"), work / L"made"},
        {"shortcut above its folder", L"shortcut=%DESKTOP%\\..\\Linora Escape,data\\new.txt",
         above_desktop + L"\\Linora Escape.lnk"},
        {"shortcut to a file outside", L"shortcut=%DESKTOP%\\Linora Outside,..\\victim.txt",
         desktop + L"\\Linora Outside.lnk"},
    };
    new_log();
    for (const auto &c : cases) {
        write_file(victim, "victim");
        info(L"id=P\r\ntarget=5.2\r\n" + c.line + L"\r\n");
        EXPECT_EQ(run(L"/auto /silent " + quoted_dest(), {{L"終了", IDOK}}), 4) << c.name;
        EXPECT_TRUE(unexpected.empty()) << c.name << ": " << unexpected.front();
        EXPECT_EQ(read_file(victim), "victim") << c.name;
        std::string log = new_log();
        EXPECT_NE(log.find("\" is outside \""), std::string::npos) << c.name;
        if (!c.must_not_appear.empty()) {
            EXPECT_FALSE(file_exists(c.must_not_appear)) << c.name;
            DeleteFileW(c.must_not_appear.c_str());
            RemoveDirectoryW(c.must_not_appear.c_str());
        }
    }
    EXPECT_EQ(read_file(dest + L"\\data\\new.txt"), "in place");
    EXPECT_EQ(installed(), "A,B,A");
}

// A folder link inside the destination (users may write in some destinations):
// judged by where the system resolves it, not by the path's text.
TEST_F(Package, ALinkInsideTheDestinationLeadsNowhere) {
    const std::wstring outside = work / L"outside";
    CreateDirectoryW(outside.c_str(), nullptr);
    if (!make_link(dest + L"\\linked", outside)) GTEST_SKIP() << "this platform makes no links";
    struct {
        const char *name;
        std::wstring line;
        std::wstring must_not_appear;
    } cases[] = {
        {"copy into it", L"copy=linked\\new.txt", outside + L"\\new.txt"},
        {"remove through it", L"remove=linked\\victim.txt", L""},
        {"create in it", L"create=linked\\made\\deeper", outside + L"\\made"},
        // One that leads elsewhere inside: it could be turned while what it leads to is held.
        {"copy through a link inside", L"copy=inner\\fresh.txt", dest + L"\\data\\fresh.txt"},
        {"create through a link inside", L"create=inner\\made", dest + L"\\data\\made"},
    };
    CreateDirectoryW((dest + L"\\data").c_str(), nullptr);
    ASSERT_TRUE(make_link(dest + L"\\inner", dest + L"\\data"));
    CreateDirectoryW((pkg + L"\\linked").c_str(), nullptr);
    write_file(pkg + L"\\linked\\new.txt", "new data\r\n");
    CreateDirectoryW((pkg + L"\\inner").c_str(), nullptr);
    write_file(pkg + L"\\inner\\fresh.txt", "new data\r\n");
    new_log();
    for (const auto &c : cases) {
        write_file(outside + L"\\victim.txt", "victim");
        info(L"id=P\r\ntarget=5.2\r\n" + c.line + L"\r\n");
        EXPECT_EQ(run(L"/auto /silent " + quoted_dest(), {{L"終了", IDOK}}), 4) << c.name;
        EXPECT_TRUE(unexpected.empty()) << c.name << ": " << unexpected.front();
        EXPECT_EQ(read_file(outside + L"\\victim.txt"), "victim") << c.name;
        EXPECT_NE(new_log().find("\" does not resolve inside \""), std::string::npos) << c.name;
        if (!c.must_not_appear.empty()) {
            EXPECT_FALSE(file_exists(c.must_not_appear)) << c.name;
        }
    }
    EXPECT_EQ(installed(), "A,B,A");
    remove_link(dest + L"\\linked");
    remove_link(dest + L"\\inner");
}

// A second name in the destination for a file elsewhere (a hard link, which
// a user who may write in the destination can make without any privilege):
// a copy onto it, or the update log's line, would go into the file
// elsewhere, as administrator. Windows' copy writes into the file that is
// there; Wine's replaces the name, so for the copy under Wine the refusal
// itself is what shows the rule.
TEST_F(Package, ASecondNameOfAFileElsewhereIsNotWrittenThrough) {
    const std::wstring victim = work / L"victim.txt";
    struct {
        const char *name;
        const wchar_t *file;  // in the destination, made the second name
        std::wstring line;
        const char *logged;
    } cases[] = {
        {"copy onto it", L"shared.txt", L"copy=shared.txt", "\" has another name or is a link"},
        {"the update log", L"update.log", L"log=applied", "update.log\" could not be opened."},
    };
    write_file(pkg + L"\\shared.txt", "new data\r\n");
    new_log();
    for (const auto &c : cases) {
        write_file(victim, "victim");
        if (!CreateHardLinkW((dest + L"\\" + c.file).c_str(), victim.c_str(), nullptr))
            GTEST_SKIP() << "this platform makes no hard links";
        info(L"id=P\r\ntarget=5.2\r\n" + c.line + L"\r\n");
        EXPECT_EQ(run(L"/auto /silent " + quoted_dest(), {{L"終了", IDOK}}), 4) << c.name;
        EXPECT_TRUE(unexpected.empty()) << c.name << ": " << unexpected.front();
        EXPECT_EQ(read_file(victim), "victim") << c.name;
        const std::string log = new_log();
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
        EXPECT_EQ(installed(), "A,B,A") << c.name;
        DeleteFileW((dest + L"\\" + c.file).c_str());
    }
}

// A copy is written beside its target and renamed over it: one that fails
// leaves what was there whole and nothing of its own behind; one onto a file
// the route planner holds open (reading and writing allowed to others) still
// lands, as it always did.
TEST_F(Package, ACopyReplacesWholeOrNotAtAll) {
    const std::wstring data = dest + L"\\data";
    auto leftovers = [&] {
        int n = 0;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((data + L"\\~brevant-*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do ++n;
            while (FindNextFileW(search, &found));
            FindClose(search);
        }
        return n;
    };
    info(L"id=P\r\ntarget=5.2\r\ncopy=data\\new.txt\r\n");
    CreateDirectoryW(data.c_str(), nullptr);
    CreateDirectoryW((data + L"\\new.txt").c_str(), nullptr);  // a folder where the file should go
    write_file(data + L"\\new.txt\\inside.txt", "kept");
    EXPECT_EQ(run(L"/auto /silent " + quoted_dest(), {{L"", IDABORT}, {L"終了", IDOK}}), 4);
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    EXPECT_EQ(read_file(data + L"\\new.txt\\inside.txt"), "kept");
    EXPECT_EQ(leftovers(), 0);
    DeleteFileW((data + L"\\new.txt\\inside.txt").c_str());
    RemoveDirectoryW((data + L"\\new.txt").c_str());

    write_file(data + L"\\new.txt", "old data");
    HANDLE held = CreateFileW((data + L"\\new.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(run(L"/auto /silent " + quoted_dest()), 0);
    CloseHandle(held);
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    EXPECT_EQ(read_file(data + L"\\new.txt"), "new data\r\n");
    EXPECT_EQ(leftovers(), 0);
}

// The package's own folder as the destination: a file copied onto itself.
TEST_F(Package, CopyOntoItselfChangesNothing) {
    std::string index(80, '\0');
    index.replace(72, 4, "5.23");
    write_file(pkg + L"\\JR_IDX.DAT", index);
    info(L"id=P\r\ntarget=5.2\r\ncopy=data\\new.txt\r\ncopy=DATA\\.\\NEW.TXT\r\n");
    EXPECT_EQ(run(L"/auto /silent \"" + pkg + L"\""), 0);
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    EXPECT_EQ(read_file(pkg + L"\\data\\new.txt"), "new data\r\n");
}

// The route planner's settings: its own keys, and lines the profile
// functions would rewrite (blanks around "=", a line without one).
std::string planner_settings() {
    std::string text = ansi(L"; 乗換案内の設定\r\n[ROUTE]\r\nstation = 東京 \r\nno equals sign\r\n\r\n");
    text += "[MAIN]\r\nVERSION=5\r\nINSTALLED = A,B,A\r\n[PLANNER]\r\n";
    for (int i = 0; i < 20000; ++i) text += "KEY" + std::to_string(i) + "=value of the planner's key number " + std::to_string(i) + "\r\n";
    return text;
}

TEST_F(Package, RecordingKeepsEveryOtherLineOfTheSettings) {
    const std::string before = planner_settings();
    std::string after = before;
    after.replace(after.find("INSTALLED = A,B,A"), 17, "INSTALLED =A,B,P");
    write_file(dest + L"\\VESTRA.INI", before);
    info(L"id=P\r\ntarget=5.2\r\n");
    EXPECT_EQ(run(L"/auto /silent " + quoted_dest()), 0);
    EXPECT_TRUE(read_file(dest + L"\\VESTRA.INI") == after);
    EXPECT_FALSE(file_exists(dest + L"\\VESTRA.INI.brevant-new"));
}

// A settings file that cannot be replaced: the update fails and says so.
TEST_F(Package, RecordingThatCannotBeWrittenFails) {
    info(L"id=P\r\ntarget=5.2\r\nlog=x\r\n");
    new_log();
    HANDLE held = CreateFileW((dest + L"\\VESTRA.INI").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(run(L"/auto /silent " + quoted_dest(), {{L"終了", IDOK}}), 4);
    CloseHandle(held);
    EXPECT_EQ(installed(), "A,B,A");
    std::string log = new_log();
    EXPECT_NE(log.find("SetInstalled("), std::string::npos);
    EXPECT_EQ(log.find("has been updated"), std::string::npos) << log;
}

// Brevant killed at any point of an update: the settings file is the old one
// or the new one, never cut short, and a rerun completes and records once.
// Rounds: BREVANT_KILL_ROUNDS (default 16); half of them are killed while
// the id is being recorded.
TEST_F(Package, KilledAnywhereTheSettingsStayWhole) {
    int rounds = 16;
    if (const char *n = std::getenv("BREVANT_KILL_ROUNDS")) rounds = std::atoi(n);
    const std::string before = planner_settings();
    std::string after = before;
    after.replace(after.find("INSTALLED = A,B,A"), 17, "INSTALLED =A,B,KILL");
    for (const char *name : {"a", "b", "c"}) write_file(pkg + L"\\data\\" + std::wstring(name, name + 1) + L".dat", std::string(300000, *name));
    info(L"id=KILL\r\ntarget=5.2\r\ncreate=data\r\ncopy=data\\a.dat\r\ncopy=data\\b.dat\r\ncopy=data\\c.dat\r\n"
         L"log=kill/test\r\n");
    auto fresh = [&] {
        write_file(dest + L"\\VESTRA.INI", before);
        for (const wchar_t *name : {L"a", L"b", L"c"}) DeleteFileW((dest + L"\\data\\" + name + L".dat").c_str());
    };
    // A whole run, to know how long one takes.
    fresh();
    ULONGLONG start = GetTickCount64();
    ASSERT_EQ(run(L"/auto /silent " + quoted_dest()), 0);
    const DWORD whole = static_cast<DWORD>(GetTickCount64() - start);
    ASSERT_TRUE(read_file(dest + L"\\VESTRA.INI") == after);

    std::mt19937 random(20261212);
    int old_seen = 0, new_seen = 0;
    for (int round = 0; round < rounds; ++round) {
        fresh();
        new_log();
        {
            child_process installer(pkg + L"\\Brevant.exe", L"/auto /silent " + quoted_dest());
            ASSERT_TRUE(installer.started());
            if (round % 2) {
                // Near the end: as soon as the id's recording has begun, plus up to 30 ms.
                std::string log;
                for (int i = 0; i < 1000 && log.find("SetInstalled(") == std::string::npos; ++i, Sleep(1)) log += new_log();
                Sleep(random() % 31);
            } else {
                Sleep(random() % (whole + 1));
            }
            TerminateProcess(installer.handle(), 99);
            WaitForSingleObject(installer.handle(), 10000);
        }
        std::string settings = read_file(dest + L"\\VESTRA.INI");
        ASSERT_TRUE(settings == before || settings == after)
            << "round " << round << ": " << settings.size() << " bytes instead of " << before.size() << " or " << after.size();
        (settings == before ? old_seen : new_seen)++;
        ASSERT_EQ(run(L"/auto /silent " + quoted_dest()), 0) << "round " << round;
        ASSERT_TRUE(read_file(dest + L"\\VESTRA.INI") == after) << "round " << round;
        EXPECT_EQ(read_file(dest + L"\\data\\c.dat"), std::string(300000, 'c'));
    }
    EXPECT_EQ(installed(), "A,B,KILL");
    std::printf("%d rounds killed: %d left the old settings, %d the new; every rerun recorded the id once.\n", rounds,
                old_seen, new_seen);
}

TEST_F(Package, DestinationFromTheRegistry) {
    ASSERT_TRUE(set_product_path(dest));
    info(L"id=REG\r\ntarget=5.2\r\ncopy=data\\new.txt\r\ncreate=data\r\n");
    int code = run(L"/auto /silent", {{L"", IDRETRY}, {L"", IDIGNORE}});  // copy before create: retried, ignored
    remove_product_path();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(file_exists(dest + L"\\data"));
    EXPECT_EQ(installed(), "A,B,REG");
}

TEST_F(Package, NoDestinationAndTheUserDeclinesToPick) {
    remove_product_path();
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

struct title_search {
    std::wstring title;
    bool found = false;
};

BOOL CALLBACK find_title(HWND child, LPARAM l) {
    auto *s = reinterpret_cast<title_search *>(l);
    if (window_text(child) == s->title) s->found = true;
    return !s->found;
}

// No installation found, the user wants to pick one: the folder browser
// comes up with its title, on a thread with COM set up; cancelling it ends
// with result 3.
TEST_F(Live, FolderBrowserWhenNothingIsFound) {
    remove_product_path();
    info(L"id=P\r\ntarget=5.2\r\n");
    new_log();
    child_process installer(pkg + L"\\Brevant.exe", L"/silent");
    HWND ask = wait_for_window(installer.id(), L"確認", 15000);
    ASSERT_NE(ask, nullptr);
    press(ask, IDYES);
    HWND browser = nullptr;
    for (int i = 0; i < 100 && !browser; ++i) {
        HWND found = wait_for_window(installer.id(), L"", 100);
        if (found && found != ask && IsWindow(found)) browser = found;
    }
    ASSERT_NE(browser, nullptr);
    title_search s{L"Linoraがインストールされているフォルダを選択してください。"};
    for (int i = 0; i < 50 && !s.found; ++i, Sleep(100)) EnumChildWindows(browser, find_title, reinterpret_cast<LPARAM>(&s));
    EXPECT_TRUE(s.found) << utf8(window_text(browser));
    press(browser, IDCANCEL);
    std::vector<box_answer> end = {{L"終了", IDOK}};
    EXPECT_EQ(answer_boxes_and_wait(installer.handle(), installer.id(), end), 3);
    EXPECT_EQ(utf8(end[0].text), utf8(L"対象となるLinoraが見つかりません。"));
    // Under Wine the browser works without COM too: the log shows it was set up first.
    std::string log = new_log();
    EXPECT_LT(log.find(") CoInitializeEx() succeeded."), log.find("GetDstPath(")) << log;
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
    std::string log = new_log();
    ASSERT_NE(log.rfind("Started: lpCmdLine="), std::string::npos);
    log = log.substr(log.rfind("Started: lpCmdLine="));  // this run's
    EXPECT_NE(log.find("StartProcess("), std::string::npos);
    EXPECT_NE(log.find(utf8(L"Started: pszProgramName=\"" + folder + L"\\post.exe\"")), std::string::npos) << log;
    if (!GetShellWindow()) {
        // No desktop shell (Wine has none): nothing is started, the update still succeeded.
        EXPECT_NE(log.find(") GetShellWindow() failed."), std::string::npos) << log;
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
