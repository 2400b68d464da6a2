// The package program's rules: the trailer that finds the cabinet, the
// member names it extracts, and what the installer is started with.
#include <gtest/gtest.h>

#include "payload.h"

namespace {

using namespace package;

// A 1000-byte cabinet in a 5000-byte file must start at 5000 - 48 - 1000 = 3952, right before the
// 48-byte trailer.
TEST(Trailer, FindsTheCabinetBeforeIt) {
    unsigned char hash[32];
    // The bytes 0, 7, 14, … differ from each other, so a shifted or reordered copy of the hash
    // would not compare equal.
    for (int i = 0; i < 32; ++i) hash[i] = static_cast<unsigned char>(i * 7);
    std::string t = BuildTrailer(1000, hash);
    ASSERT_EQ(t.size(), kTrailerSize);
    trailer parsed;
    ASSERT_EQ(ParseTrailer(reinterpret_cast<const unsigned char *>(t.data()), 5000, parsed), trailer_status::ok);
    EXPECT_EQ(parsed.cabinet_size, 1000u);
    EXPECT_EQ(parsed.cabinet_offset, 5000u - kTrailerSize - 1000u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(parsed.sha256), 32), std::string(reinterpret_cast<char *>(hash), 32));
}

TEST(Trailer, CutOrForeignEndsAreRecognised) {
    unsigned char hash[32] = {};
    struct scenario {
        const char *name;
        std::string last;
        std::uint64_t file_size;
        trailer_status expected;
    };
    std::string good = BuildTrailer(1000, hash);
    // The first magic byte is dropped and a byte is added at the end, so the examined bytes no
    // longer begin with the magic and ParseTrailer reports missing.
    std::string cut = good.substr(1) + "M";  // a file cut short ends inside the cabinet
    std::string zero = BuildTrailer(0, hash);
    // The size bounds for a 1000-byte cabinet: the file needs more than 1000 + 48 bytes, so 1047
    // and 1048 give bad_size, 1049 leaves one byte of program and is ok, and 47 bytes fail before
    // the magic is read.
    std::vector<scenario> scenarios = {
        {"cut short", cut, 5000, trailer_status::missing},
        {"no package at all", std::string(kTrailerSize, 'M'), 5000, trailer_status::missing},
        {"file smaller than a trailer", good, kTrailerSize - 1, trailer_status::missing},
        {"empty cabinet", zero, 5000, trailer_status::bad_size},
        {"cabinet larger than the file", good, 1000 + kTrailerSize - 1, trailer_status::bad_size},
        {"no program before the cabinet", good, 1000 + kTrailerSize, trailer_status::bad_size},
        {"one byte of program", good, 1001 + kTrailerSize, trailer_status::ok},
    };
    for (const scenario &s : scenarios) {
        trailer t;
        EXPECT_EQ(ParseTrailer(reinterpret_cast<const unsigned char *>(s.last.data()), s.file_size, t), s.expected)
            << s.name;
    }
}

// Each name is checked on its own; names that only contain a refused word, such as "..data", must
// still pass.
TEST(MemberNames, OnlyNamesInsideTheFolder) {
    struct scenario {
        const wchar_t *name;
        bool safe;
    };
    // "COM10" and "data\lpt" pass because a COM or LPT device needs exactly four characters ending
    // in 1 to 9; "CONSOLE.txt" passes because only the part before the first dot is compared, and
    // "PRN .log" fails because trailing blanks are stripped from that part first.
    const scenario scenarios[] = {
        {L"Brevant.exe", true},
        {L"data\\new.txt", true},
        {L"data/sub/時刻表.dat", true},
        {L"..data", true},  // a name that only begins with dots
        {L"", false},
        {L"..\\outside.txt", false},
        {L"data\\..\\..\\outside.txt", false},
        {L"data/../../outside.txt", false},
        {L".\\x", false},
        {L"\\Windows\\evil.dll", false},
        {L"C:\\Windows\\evil.dll", false},
        {L"C:evil.dll", false},
        {L"\\\\server\\share\\x", false},
        {L"data\\\\x", false},
        {L"data\\", false},
        {L"file.txt:stream", false},
        {L"a*b", false},
        {L"a\x01" L"b", false},
        // Device names open the device, not a file in the folder, with any
        // extension and in any case.
        {L"CON", false},
        {L"data\\nul", false},
        {L"aux.txt", false},
        {L"Com1.dat", false},
        {L"lpt9", false},
        {L"PRN .log", false},
        {L"CONIN$", false},
        {L"conout$", false},
        {L"CONSOLE.txt", true},
        {L"COM10", true},
        {L"data\\lpt", true},
        // Windows drops trailing dots and blanks: such a name is never the one written.
        {L"...", false},
        {L".. \\x", false},
        {L"data.\\x", false},
        {L"x ", false},
        {L"data \\x", false},
    };
    // PrintToString names the failing case, since the loop alone would report only this line.
    for (const scenario &s : scenarios) EXPECT_EQ(IsSafeMemberName(s.name), s.safe) << testing::PrintToString(std::wstring(s.name));
}

// Each line is parsed and turned back into arguments, so the expected string is exactly what
// reaches the installer: /auto, /silent and a quoted folder, always in that order, whatever order
// they came in.
TEST(LaunchLine, WhatTheInstallerIsStartedWith) {
    struct scenario {
        const wchar_t *name;
        const wchar_t *line;
        const wchar_t *arguments;
    };
    // In the second case the quote after "/ins=" keeps the blank inside the token and is dropped,
    // so the folder reaches the installer quoted once; "/ins=" with nothing after it leaves
    // destination empty, and no folder is passed.
    const scenario scenarios[] = {
        {L"the client's launch line", L"/auto /command=1 /ins=C:\\Linora /silent \"C:\\ORV1\\P2026\"",
         L"/auto /silent \"C:\\Linora\""},
        {L"a folder with blanks, quoted by the client",
         L"/auto /command=1 /ins=\"C:\\Program Files\\Linora\" /silent \"C:\\Temp dir\\P2026\"",
         L"/auto /silent \"C:\\Program Files\\Linora\""},
        {L"a double-click", L"", L""},
        {L"only blanks", L" \t ", L""},
        {L"options in any case, with -", L"-AUTO /Silent -INS=D:\\L", L"/auto /silent \"D:\\L\""},
        {L"silent alone", L"/silent", L"/silent"},
        {L"an empty folder leaves the search to the installer", L"/auto /ins= /silent", L"/auto /silent"},
        {L"unknown options and plain words are dropped", L"/command=1 /x plain \"C:\\a b\"", L""},
        {L"a later folder wins", L"/ins=C:\\A /ins=C:\\B", L"\"C:\\B\""},
    };
    for (const scenario &s : scenarios)
        EXPECT_EQ(BrevantArguments(ParseLaunchLine(s.line)), s.arguments) << testing::PrintToString(std::wstring(s.name));
    // automatic is checked directly because fail() reads it to decide between a message box and
    // logging only.
    EXPECT_TRUE(ParseLaunchLine(L"/auto").automatic);
    EXPECT_FALSE(ParseLaunchLine(L"").automatic);
}

// Each byte gives its high nibble, then its low one, so 0x0f becomes "0f" and never "f".
TEST(Hex, LowerCaseTwoDigitsEach) {
    const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(Hex(bytes, 4), "000fa5ff");
}

}  // namespace
