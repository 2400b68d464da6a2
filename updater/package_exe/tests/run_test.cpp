// The package program as the client and a person run it, under Wine: a
// package made by the builder from a folder, a destination made by the test,
// the installer's message boxes answered through window messages.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <set>
#include <string>
#include <vector>

#include "cabinet_writer.h"
#include "extract.h"
#include "payload.h"
#include "sha256.h"
#include "test_support.h"
#include "windows_helpers.h"

namespace {

using namespace testing_support;

// The test program's own folder, with its trailing backslash, where package.exe and the installer
// used by hand-made packages lie.
std::wstring bin_folder() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring bin(self);
    return bin.substr(0, bin.find_last_of(L'\\') + 1);
}

std::wstring temp_path() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return temp;
}

// The package programs' working folders now in the temporary folder.
std::set<std::wstring> working_folders() {
    // "LNP*" matches the names make_folder gives, so the set holds every package working folder in
    // the temporary folder, including ones from earlier runs.
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((temp_path() + L"LNP*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.insert(found.cFileName);
    while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
}

// The child "Brevant.exe" of a process, waited for while the parent runs.
HANDLE find_installer(HANDLE parent, DWORD parent_id, DWORD &id) {
    // Polls every 50 ms, at most 300 times (about 15 s), and stops as soon as the package program
    // has ended, since then no installer of it can appear.
    for (int i = 0; i < 300 && WaitForSingleObject(parent, 0) == WAIT_TIMEOUT; ++i, Sleep(50)) {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W p{};
        p.dwSize = sizeof p;
        for (BOOL more = Process32FirstW(snapshot, &p); more; more = Process32NextW(snapshot, &p)) {
            // Matched by parent id as well as by name, so an installer started by some other
            // process is not taken.
            if (p.th32ParentProcessID == parent_id && _wcsicmp(p.szExeFile, L"Brevant.exe") == 0) {
                CloseHandle(snapshot);
                id = p.th32ProcessID;
                // SYNCHRONIZE lets the caller wait for the installer, and
                // PROCESS_QUERY_INFORMATION lets it read the exit code.
                return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id);
            }
        }
        CloseHandle(snapshot);
    }
    return nullptr;
}

// The command line the installer's last run was started with, from its log.
std::string last_installer_command_line() {
    // rfind takes the last "Started:" line, since the log may hold earlier runs.
    std::string log = read_file(temp_path() + L"Brevant.log");
    std::size_t at = log.rfind("Started: lpCmdLine=\"");
    if (at == std::string::npos) return "(none)";
    // 20 is the length of the searched prefix, so the result begins right after its opening quote.
    at += 20;
    return log.substr(at, log.find("\"\r\n", at) - at);
}

// Members are initialised in declaration order: work exists before src, dest and program are
// formed from it, and folders_before is taken before any package runs.
class PackageRun : public testing::Test {
protected:
    temp_folder work;
    std::wstring src = work / L"src";
    std::wstring dest = work / L"Linora dest";  // with a blank, as C:\Program Files has
    std::wstring program = work / L"P2026.exe";
    // Taken at construction, so TearDown can tell that each working folder made during the test
    // was removed again.
    std::set<std::wstring> folders_before = working_folders();

    void SetUp() override {
        CreateDirectoryW(src.c_str(), nullptr);
        CreateDirectoryW((src + L"\\data").c_str(), nullptr);
        CreateDirectoryW(dest.c_str(), nullptr);
        write_file(src + L"\\data\\時刻表.dat", "new timetable\r\n");
        // An 80-byte index with "5.23" at offset 72: the version the destination holds, which
        // target=4 in InstallerFailureIsPassedOn does not fit.
        std::string index(80, '\0');
        index.replace(72, 4, "5.23");
        write_file(dest + L"\\JR_IDX.DAT", index);
        write_file(dest + L"\\ZENTA.DLL", "z");
        // INSTALLED=A before any run: installed() stays "A" when nothing was applied and becomes
        // "A,P2026" after this package.
        write_file(dest + L"\\VESTRA.INI", "[MAIN]\r\nINSTALLED=A\r\n");
    }
    void TearDown() override { EXPECT_EQ(working_folders(), folders_before) << "a working folder was left behind"; }

    void info(const std::wstring &text) { write_file(src + L"\\Brevant.INF", ansi(text)); }
    void build() {
        // The builder gets a URL, the source folder and the output path; a nonzero exit stops the
        // test here.
        child_process builder(L"package_builder.exe", L"/url:http://127.0.0.1/p/ \"" + src + L"\" \"" + program + L"\"");
        ASSERT_EQ(builder.wait(60000), 0);
    }
    std::wstring launch_line() const {
        // The client's form: the destination quoted because it holds a blank, and the program path
        // without ".exe" as the last word, which ParseLaunchLine drops as a plain word.
        return L"/auto /command=1 /ins=\"" + dest + L"\" /silent \"" + program.substr(0, program.size() - 4) + L"\"";
    }
    // Runs the package; answers the installer's boxes when given, else its own.
    int run(const std::wstring &arguments, std::vector<box_answer> installer_boxes = {},
            std::vector<box_answer> own_boxes = {}) {
        child_process package(program, arguments);
        if (!installer_boxes.empty()) {
            DWORD id = 0;
            // Installer boxes are answered first, through the installer found as a child of the
            // package program; only then is the package program waited for.
            HANDLE installer = find_installer(package.handle(), package.id(), id);
            EXPECT_NE(installer, nullptr) << "no installer started";
            if (installer) {
                answer_boxes_and_wait(installer, id, installer_boxes);
                CloseHandle(installer);
            }
        }
        // With own boxes given, the package program's own error box is answered; otherwise a plain
        // wait of up to 120 s.
        int code = own_boxes.empty() ? package.wait(120000)
                                     : answer_boxes_and_wait(package.handle(), package.id(), own_boxes);
        // Remembers whichever list was answered, so a test can read each box's text and whether it
        // was seen.
        boxes = installer_boxes.empty() ? own_boxes : installer_boxes;
        return code;
    }
    std::vector<box_answer> boxes;
    std::string installed() {
        wchar_t value[1024];
        // Empty when the key or the file is missing, so a broken destination never reads as "A".
        GetPrivateProfileStringW(L"MAIN", L"INSTALLED", L"", value, 1024, (dest + L"\\VESTRA.INI").c_str());
        return utf8(value);
    }
    // Nothing applied: INSTALLED unchanged, and neither the data folder nor update.log created in
    // the destination.
    void expect_nothing_applied(const char *name) {
        EXPECT_EQ(installed(), "A") << name;
        EXPECT_FALSE(file_exists(dest + L"\\data")) << name;
        EXPECT_FALSE(file_exists(dest + L"\\update.log")) << name;
    }
};

// A good INF with the keys id, target, create, copy and log; tests append more lines to it.
const wchar_t *const kGoodInfo = L"id=P2026\r\ntarget=5.2\r\ncreate=data\r\ncopy=data\\時刻表.dat\r\nlog=時刻表/2026年12月版\r\n";

TEST_F(PackageRun, LaunchLineAppliesThePackage) {
    // The package file's time, a day back, is what reaches the destination.
    FILETIME day_back;
    SYSTEMTIME yesterday;
    GetSystemTime(&yesterday);
    // Day 1 is replaced by day 2 so that the changed date stays valid.
    yesterday.wDay = yesterday.wDay > 1 ? yesterday.wDay - 1 : 2;
    // An even second, since cabinets store times in two-second steps: the time then arrives
    // unrounded and compares equal below.
    yesterday.wSecond = 10;  // cabinets keep even seconds
    yesterday.wMilliseconds = 0;
    SystemTimeToFileTime(&yesterday, &day_back);
    HANDLE h = CreateFileW((src + L"\\data\\時刻表.dat").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Only the last-write time is set; creation and access times are left as they are.
    SetFileTime(h, nullptr, nullptr, &day_back);
    CloseHandle(h);
    info(kGoodInfo);
    build();

    // Exit 0 through the client's launch line: the installer ran without being asked anything.
    EXPECT_EQ(run(launch_line()), 0);
    EXPECT_EQ(read_file(dest + L"\\data\\時刻表.dat"), "new timetable\r\n");
    EXPECT_EQ(installed(), "A,P2026");
    std::string log = read_file(dest + L"\\update.log");
    EXPECT_NE(log.find(ansi(L"\tP2026\t時刻表\t2026年12月版\r\n")), std::string::npos) << log;
    FILETIME written{};
    h = CreateFileW((dest + L"\\data\\時刻表.dat").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                    nullptr);
    GetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);
    // Exact equality: the file's time came through the cabinet and the installer's copy unchanged.
    EXPECT_EQ(CompareFileTime(&written, &day_back), 0);
    // The installer got the client's folder as its destination, unattended and without dialogs.
    EXPECT_EQ(last_installer_command_line(), "/auto /silent \"" + utf8(dest) + "\"");
}

TEST_F(PackageRun, DoubleClickLetsTheInstallerAskAndFind) {
    // Registered so that the installer, started without a folder, finds the destination by itself.
    ASSERT_TRUE(set_product_path(dest));
    info(std::wstring(kGoodInfo) + L"kakunin=Linoraを更新しますか？\r\n");
    build();

    // Declined first, then accepted: the person decides, the installer found the folder itself.
    EXPECT_EQ(run(L"", {{L"確認", IDNO}}), -1);
    // Declining ends the run with -1 and an empty installer command line, since a double-click
    // passes no options.
    EXPECT_EQ(utf8(boxes[0].text), utf8(L"Linoraを更新しますか？"));
    EXPECT_EQ(last_installer_command_line(), "");
    expect_nothing_applied("declined");
    // Two boxes answered in order: the confirmation, then the closing message.
    int code = run(L"", {{L"確認", IDYES}, {L"終了", IDOK}});
    // Removed before the ASSERT below, which would otherwise end the test early and leave the
    // registration behind.
    remove_product_path();
    EXPECT_EQ(code, 0);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].seen);
    EXPECT_EQ(utf8(boxes[1].text), utf8(L"正常に更新しました。"));
    EXPECT_EQ(installed(), "A,P2026");
}

// The installer's confirmation box keeps the package program mid-run while the test tries to
// write, delete and rename the package file and rename its working folder.
TEST_F(PackageRun, ThePackageFileIsHeldWhileItsContentIsInUse) {
    ASSERT_TRUE(set_product_path(dest));
    info(std::wstring(kGoodInfo) + L"kakunin=Linoraを更新しますか？\r\n");
    build();
    const std::string built = read_file(program);
    child_process package(program, L"");
    DWORD id = 0;
    HANDLE installer = find_installer(package.handle(), package.id(), id);
    ASSERT_NE(installer, nullptr);
    // Checked and extracted through one handle, which others may only read through.
    HANDLE writer = CreateFileW(program.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    // Opening for writing fails even with every sharing mode offered, because the package
    // program's handle shares reading only.
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileW(program.c_str()));
    EXPECT_FALSE(MoveFileW(program.c_str(), (program + L".old").c_str()));
    // Its folder is held as well: not renamed, and so not replaced.
    std::set<std::wstring> now = working_folders();
    for (const std::wstring &f : folders_before) now.erase(f);
    // Exactly one new LNP folder: the one this run made.
    ASSERT_EQ(now.size(), 1u);
    const std::wstring folder = temp_path() + *now.begin();
    EXPECT_FALSE(MoveFileW(folder.c_str(), (folder + L"-moved").c_str()));
    std::vector<box_answer> no = {{L"確認", IDNO}};
    answer_boxes_and_wait(installer, id, no);
    CloseHandle(installer);
    remove_product_path();
    // Declining makes the package program end with the installer's -1.
    EXPECT_EQ(package.wait(60000), -1);
    // Every attempt above failed, so the file is byte for byte what was built.
    EXPECT_EQ(read_file(program), built);
}

// What was checked is what is extracted: the cabinet is read through the
// handle it was opened with, even when another file now has its name.
TEST(Extraction, ThroughTheHandleNotThePath) {
    temp_folder scratch;
    write_file(scratch / L"a.txt", "checked");
    write_file(scratch / L"b.txt", "swapped");
    std::wstring error;
    ASSERT_TRUE(WriteCabinet(scratch / L"checked.cab", {{scratch / L"a.txt", L"a.txt"}}, error)) << utf8(error);
    ASSERT_TRUE(WriteCabinet(scratch / L"swapped.cab", {{scratch / L"b.txt", L"a.txt"}}, error)) << utf8(error);
    const std::wstring cabinet = scratch / L"payload.cab";
    CopyFileW((scratch / L"checked.cab").c_str(), cabinet.c_str(), FALSE);
    // FILE_SHARE_DELETE lets the open file be renamed below; the handle follows the renamed file,
    // while a different cabinet takes its old name.
    HANDLE h = CreateFileW(cabinet.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    GetFileSizeEx(h, &size);
    ASSERT_TRUE(MoveFileW(cabinet.c_str(), (scratch / L"moved.cab").c_str()));
    CopyFileW((scratch / L"swapped.cab").c_str(), cabinet.c_str(), FALSE);
    const std::wstring out = scratch / L"out";
    CreateDirectoryW(out.c_str(), nullptr);
    // Offset 0 and the whole size: here the cabinet is the entire file, with no program before it.
    EXPECT_TRUE(package::ExtractCabinet(h, 0, static_cast<std::uint64_t>(size.QuadPart), out, error)) << utf8(error);
    EXPECT_EQ(read_file(out + L"\\a.txt"), "checked");
    // The handle stays the caller's.
    EXPECT_NE(GetFileType(h), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
    CloseHandle(h);
}

TEST_F(PackageRun, InstallerFailureIsPassedOn) {
    info(L"id=P2026\r\ntarget=4\r\ncopy=data\\時刻表.dat\r\n");  // the destination holds 5.23
    build();
    // 6 is the installer's own exit code, passed on unchanged as the package program's.
    EXPECT_EQ(run(launch_line(), {{L"終了", IDOK}}), 6);
    EXPECT_EQ(utf8(boxes[0].text), utf8(L"対象となるLinoraが見つかりません。(6)"));
    expect_nothing_applied("not a target");
}

// A package the builder never made: members given by the test.
void hand_made_package(const std::wstring &program, const std::vector<cabinet_member> &members) {
    // Package program, cabinet, then the trailer with the cabinet's size and SHA-256: the hash
    // check passes, so only member names or a missing installer can refuse it.
    temp_folder scratch;
    std::wstring cabinet = scratch / L"p.cab", error;
    ASSERT_TRUE(WriteCabinet(cabinet, members, error)) << utf8(error);
    unsigned char hash[32];
    ASSERT_TRUE(package::Sha256OfFile(cabinet.c_str(), hash));
    std::string bytes = read_file(bin_folder() + L"package.exe");
    std::string cab = read_file(cabinet);
    write_file(program, bytes + cab + package::BuildTrailer(cab.size(), hash));
}

TEST_F(PackageRun, DamagedPayloadAppliesNothing) {
    info(kGoodInfo);
    build();
    const std::string good = read_file(program);
    const std::wstring escaped = temp_path() + L"escaped.txt";
    DeleteFileW(escaped.c_str());
    struct scenario {
        const char *name;
        std::string bytes;  // empty: a hand-made package
        std::wstring arguments;
        int code;
        bool box;  // the package program explains itself (double-click)
    };
    // A cut inside the program itself is refused by the system's loader already.
    package::trailer t;
    // The good package's trailer gives the cabinet's offset, which is also the size of the program
    // before it.
    ASSERT_EQ(package::ParseTrailer(reinterpret_cast<const unsigned char *>(good.data()) + good.size() -
                                        package::kTrailerSize,
                                    good.size(), t),
              package::trailer_status::ok);
    const std::size_t stub_size = static_cast<std::size_t>(t.cabinet_offset);
    std::string flipped = good;
    // 100 bytes before the trailer lies inside the cabinet; XOR with 0x20 changes one bit, so the
    // trailer stays whole and only the hash differs.
    flipped[good.size() - package::kTrailerSize - 100] ^= 0x20;  // inside the cabinet
    // A cut at any point removes the trailer's end, so the last 48 bytes no longer begin with the
    // magic; the midpoint between stub_size and the full size falls inside the cabinet, past the
    // program.
    std::vector<scenario> scenarios = {
        {"cut by one byte", good.substr(0, good.size() - 1), launch_line(), package::EXIT_PAYLOAD_MISSING, false},
        {"cut in the cabinet's middle", good.substr(0, (stub_size + good.size()) / 2), launch_line(),
         package::EXIT_PAYLOAD_MISSING, false},
        {"the program alone", read_file(bin_folder() + L"package.exe"), launch_line(), package::EXIT_PAYLOAD_MISSING,
         false},
        {"one byte changed", flipped, launch_line(), package::EXIT_PAYLOAD_DAMAGED, false},
        {"cut short, double-clicked", good.substr(0, good.size() - 1000), L"", package::EXIT_PAYLOAD_MISSING, true},
        {"a member outside its folder", "", launch_line(), package::EXIT_EXTRACT_FAILED, false},
        {"no installer inside", "", launch_line(), package::EXIT_EXTRACT_FAILED, false},
        {"a member named after a device", "", launch_line(), package::EXIT_EXTRACT_FAILED, false},
    };
    for (const scenario &s : scenarios) {
        std::string name = s.name;
        // Hand-made packages pass the hash check, so refusal must come from a "..\" or device
        // member name, or from the missing installer after extraction.
        if (name == "a member outside its folder")
            hand_made_package(program, {{src + L"\\Brevant.INF", L"Brevant.INF"},
                                        {bin_folder() + L"Brevant.exe", L"Brevant.exe"},
                                        {src + L"\\data\\時刻表.dat", L"..\\escaped.txt"}});
        else if (name == "a member named after a device")
            hand_made_package(program, {{src + L"\\Brevant.INF", L"Brevant.INF"},
                                        {bin_folder() + L"Brevant.exe", L"Brevant.exe"},
                                        {src + L"\\data\\時刻表.dat", L"data\\時刻表.dat"},
                                        {src + L"\\data\\時刻表.dat", L"data\\nul.txt"}});
        else if (name == "no installer inside")
            hand_made_package(program, {{src + L"\\Brevant.INF", L"Brevant.INF"}});
        else
            write_file(program, s.bytes);
        std::vector<box_answer> own;
        // Only the double-clicked case shows a box; it is answered with OK so the program can end.
        if (s.box) own.push_back({L"ソフトウェア・アップデート", IDOK});
        EXPECT_EQ(run(s.arguments, {}, own), s.code) << s.name;
        if (s.box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(boxes[0].seen) << s.name;
            EXPECT_EQ(utf8(boxes[0].text), utf8(L"アップデートプログラムが壊れています。もう一度ダウンロードしてください。"));
        }
        expect_nothing_applied(s.name);
        // "..\escaped.txt" would land in the temporary folder, one level above the working folder,
        // had it been written.
        EXPECT_FALSE(file_exists(escaped)) << s.name;
    }
    // Removed again so that a later run starts without it.
    DeleteFileW(escaped.c_str());
}

}  // namespace
