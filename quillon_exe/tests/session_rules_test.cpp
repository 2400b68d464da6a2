// The session's rules that need no window.
#include <gtest/gtest.h>

#include "framework/dialog.h"
#include "session_rules.h"

namespace {

// FileNameFromUrl keeps what follows the last '/', or the whole text when there is none, and
// returns "" unless it is a plain file name. Empty, dots only, a trailing blank, a backslash, a
// colon, wildcards, quotes, angle brackets, a pipe and control characters are all refused. Device
// names are refused even with an extension or a blank before the dot, while names that merely
// begin with one (console, com10, nul_fix) pass.
TEST(FileNameFromUrl, OnlyPlainNamesInsideTheWorkingFolder) {
    struct row {
        const wchar_t *url, *name;
    } rows[] = {
        {L"http://h.example/dir/upd_2612.exe", L"upd_2612.exe"},
        {L"http://h.example/dir/時刻表.exe", L"時刻表.exe"},
        {L"http://h.example/dir/a.b.c", L"a.b.c"},
        {L"http://h.example/dir/", L""},
        {L"http://h.example/dir/.", L""},
        {L"http://h.example/dir/..", L""},
        {L"http://h.example/dir/...", L""},
        {L"http://h.example/dir/ ", L""},
        {L"http://h.example/dir/..\\..\\evil.exe", L""},
        {L"http://h.example/dir/C:evil.exe", L""},
        {L"http://h.example/dir/a?b.exe", L""},
        {L"http://h.example/dir/a*b", L""},
        {L"http://h.example/dir/a\"b", L""},
        {L"http://h.example/dir/a<b>", L""},
        {L"http://h.example/dir/a|b", L""},
        {L"http://h.example/dir/a\tb", L""},
        // Device names open a device, not a file in the folder, whatever follows the dot.
        {L"http://h.example/dir/CON", L""},
        {L"http://h.example/dir/nul.exe", L""},
        {L"http://h.example/dir/Aux.tar.gz", L""},
        {L"http://h.example/dir/prn .txt", L""},
        {L"http://h.example/dir/COM1.exe", L""},
        {L"http://h.example/dir/lpt9", L""},
        {L"http://h.example/dir/CONOUT$", L""},
        {L"http://h.example/dir/console.exe", L"console.exe"},
        {L"http://h.example/dir/com10.exe", L"com10.exe"},
        {L"http://h.example/dir/nul_fix.exe", L"nul_fix.exe"},
        {L"no-slash.exe", L"no-slash.exe"},
    };
    for (const row &r : rows) EXPECT_EQ(FileNameFromUrl(r.url), r.name) << testing::PrintToString(std::wstring(r.url));
    // A NUL inside the name refuses it, instead of cutting the name there.
    EXPECT_EQ(FileNameFromUrl(std::wstring(L"http://h/a\0b", 12)), L"");
}

// DownloadPercent covers 0 to 50 and truncates: 100 of 300 gives 16. Nothing to count gives 50.
// RunPercent covers the rest, counting the program just run as finished: 50 + 50 × 1/3 truncates
// to 66, and the second of three gives 83.
TEST(Progress, OverallBarFiguresTruncate) {
    EXPECT_EQ(DownloadPercent(0, 300), 0);
    EXPECT_EQ(DownloadPercent(100, 300), 16);
    EXPECT_EQ(DownloadPercent(300, 300), 50);
    EXPECT_EQ(DownloadPercent(0xFFFFFFFFu, 0xFFFFFFFFu), 50);  // no overflow in the product
    EXPECT_EQ(DownloadPercent(0, 0), 50);                      // nothing to count: downloads done
    // Sizes summed over many files pass 4 GiB without wrapping.
    EXPECT_EQ(DownloadPercent(3000000000ull, 6000000000ull), 25);
    EXPECT_EQ(DownloadPercent(2 * 0xFFFFFFFFull, 2 * 0xFFFFFFFFull), 50);
    EXPECT_EQ(RunPercent(0, 3), 66);
    EXPECT_EQ(RunPercent(1, 3), 83);
    EXPECT_EQ(RunPercent(2, 3), 100);
    EXPECT_EQ(RunPercent(0, 1), 100);
}

// A trailing backslash is dropped, and quotes are added only when the folder holds a blank. The
// last argument is the program path without its extension: only the last dot of the file name
// counts, so "upd.v2.exe" becomes "upd.v2", and the dot in the folder "a.b" is left alone. Each
// counter name ends with ',', and an empty list sends a bare "dllist=".
TEST(UpdateProgram, CommandLineAndInstallFolder) {
    EXPECT_EQ(InstallFolderArgument(L"C:\\Linora\\"), L"C:\\Linora");
    EXPECT_EQ(InstallFolderArgument(L"C:\\Program Files\\Linora"), L"\"C:\\Program Files\\Linora\"");
    EXPECT_EQ(UpdateProgramCommandLine(L"C:\\T\\ORV1.tmp\\upd.v2.exe", L"C:\\Linora"),
              L"\"C:\\T\\ORV1.tmp\\upd.v2.exe\" /auto /command=1 /ins=C:\\Linora /silent \"C:\\T\\ORV1.tmp\\upd.v2\"");
    EXPECT_EQ(UpdateProgramCommandLine(L"C:\\T\\a.b\\upd", L"\"C:\\P F\""),
              L"\"C:\\T\\a.b\\upd\" /auto /command=1 /ins=\"C:\\P F\" /silent \"C:\\T\\a.b\\upd\"");
    EXPECT_EQ(CounterAddress(L"http://c/dlcnt.cgi", {L"a.exe", L"b.exe"}), L"http://c/dlcnt.cgi?dllist=a.exe,b.exe,");
    EXPECT_EQ(CounterAddress(L"http://c/dlcnt.cgi", {}), L"http://c/dlcnt.cgi?dllist=");
}

// Counter names: only what would change the request is encoded; each
// name still ends with its ",".
TEST(CounterAddress, EncodesWhatWouldChangeTheRequest) {
    const struct {
        std::wstring name, sent;
    } cases[] = {
        {L"a&b.exe", L"a%26b.exe"},
        {L"a#b.exe", L"a%23b.exe"},
        {L"100%.exe", L"100%25.exe"},
        {L"a+b.exe", L"a%2Bb.exe"},
        {L"a=b.exe", L"a%3Db.exe"},
        {L"a b.exe", L"a%20b.exe"},
        {L"a\tb\x01\x1f\x7f.exe", L"a%09b%01%1F%7F.exe"},
        {L"%41", L"%2541"},  // an encoded-looking name is not taken as encoded
        // Everything else as it was: punctuation a query may carry, non-ASCII, an ideographic blank.
        {L"upd-v2_(1)~!$',;@[].exe", L"upd-v2_(1)~!$',;@[].exe"},
        {L"\u6642\u523b\u8868\u3000\u00e9.exe", L"\u6642\u523b\u8868\u3000\u00e9.exe"},
        {L"", L""},
    };
    // "x.exe" follows each case, so an empty name still gives its own ',' and a later name is
    // unaffected.
    for (const auto &c : cases)
        EXPECT_EQ(CounterAddress(L"http://c/dlcnt.cgi", {c.name, L"x.exe"}), L"http://c/dlcnt.cgi?dllist=" + c.sent + L",x.exe,")
            << testing::PrintToString(c.name);
}

// How the end of the query is told: a failed transfer never reads as an answer.
TEST(QueryEnd, MessageForEachEndValue) {
    // A failed transfer maps 1 and 2 to 306, 3 to 304 and 4 to 303. Otherwise -1 gives 305, other
    // negatives give 306, 0 through 399 give 0, and 400 gives 306. An end of 3 thus means 304 only
    // when the transfer failed.
    struct row {
        int end;
        bool transfer_failed;
        int message;
    } rows[] = {
        {0, false, 0},     {-1, false, 305}, {1, true, 306},    {2, true, 306},     {3, true, 304},
        {4, true, 303},    {-201, false, 306}, {-208, false, 306}, {5, false, 0},     {399, false, 0},
        {400, false, 306}, {3, false, 0},  // a positive result of lumet_update stays a success
    };
    for (const row &r : rows)
        EXPECT_EQ(QueryEndMessage(r.end, r.transfer_failed), r.message) << r.end << " " << r.transfer_failed;
}

// The rows fix that open_settings follows type 1, address and port follow type 2, and the save
// folder follows save = 1, independent of the type.
TEST(SetupEnabling, RulesForEachChoice) {
    struct row {
        int type, save;
        bool open_settings, address, folder;
    } rows[] = {
        {0, 0, false, false, false}, {1, 0, true, false, false}, {2, 1, false, true, true}, {1, 1, true, false, true},
    };
    for (const row &r : rows) {
        SetupEnabling e = SetupEnablingFor(r.type, r.save);
        EXPECT_EQ(e.open_settings, r.open_settings) << r.type;
        EXPECT_EQ(e.address_port, r.address) << r.type;
        EXPECT_EQ(e.save_folder, r.folder) << r.save;
    }
}

// Parents are tried through the given predicate, with a trailing backslash dropped first, until
// one exists. A drive root that does not exist, a relative path or an empty one gives "".
TEST(FolderBrowser, StartsAtTheNearestExistingFolder) {
    auto exists = [](const std::wstring &p) { return p == L"C:\\" || p == L"C:\\Users" || p == L"C:\\Users\\me"; };
    EXPECT_EQ(NearestExistingFolder(L"C:\\Users\\me\\kept\\new", exists), L"C:\\Users\\me");
    EXPECT_EQ(NearestExistingFolder(L"C:\\Users\\me\\", exists), L"C:\\Users\\me");
    EXPECT_EQ(NearestExistingFolder(L"C:\\nothing\\here", exists), L"C:\\");
    EXPECT_EQ(NearestExistingFolder(L"Q:\\nothing", exists), L"");
    EXPECT_EQ(NearestExistingFolder(L"relative", exists), L"");
    EXPECT_EQ(NearestExistingFolder(L"", exists), L"");
}

}  // namespace
