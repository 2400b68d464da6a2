// Settings writes: one key changed in the file's bytes, the rest kept, and
// the file replaced whole.
#include <gtest/gtest.h>
#include <windows.h>

#include "file_replace.h"
#include "ini_edit.h"
#include "profile.h"
#include "test_support.h"

namespace {

using namespace testing_support;

// One row of the SetIniValue table: the text before, the section, key and value passed in, and the
// exact text expected afterwards. The name is printed with every failed check so the row can be
// found.
struct edit_case {
    const char *name, *before;
    const char *section, *key, *value;  // value null: delete
    const char *after;                  // null: refused
};

// Worked row: "[MAIN]\r\nB=2" has no final break, so the expected text first ends that line with
// CRLF and then appends "[QUILLON]\r\nC=3\r\n". In every row here, added lines end in CRLF, even
// in a file that uses bare line feeds.
TEST(IniEdit, OneKeyChangedEverythingElseKept) {
    const edit_case cases[] = {
        {"replaced, spacing kept", "[QUILLON]\r\nLAST_ACCESS = 1\r\n", "QUILLON", "LAST_ACCESS", "2",
         "[QUILLON]\r\nLAST_ACCESS =2\r\n"},
        {"names in any case", "[quillon]\r\nlast_access=1\r\n", "QUILLON", "LAST_ACCESS", "2",
         "[quillon]\r\nlast_access=2\r\n"},
        {"blanks around the names", "  [ QUILLON ]  \r\n\tLAST_ACCESS\t=1\r\n", "QUILLON", "LAST_ACCESS", "2",
         "  [ QUILLON ]  \r\n\tLAST_ACCESS\t=2\r\n"},
        {"added after the section's last key", "[QUILLON]\r\nA=1\r\n\r\n[MAIN]\r\nB=2\r\n", "QUILLON", "C", "3",
         "[QUILLON]\r\nA=1\r\nC=3\r\n\r\n[MAIN]\r\nB=2\r\n"},
        {"added to an empty section", "[QUILLON]\r\n[MAIN]\r\n", "QUILLON", "C", "3", "[QUILLON]\r\nC=3\r\n[MAIN]\r\n"},
        {"new section at the end", "[MAIN]\r\nB=2", "QUILLON", "C", "3", "[MAIN]\r\nB=2\r\n[QUILLON]\r\nC=3\r\n"},
        {"into an empty file", "", "QUILLON", "C", "3", "[QUILLON]\r\nC=3\r\n"},
        {"last line without a break", "[QUILLON]\r\nA=1", "QUILLON", "C", "3", "[QUILLON]\r\nA=1\r\nC=3\r\n"},
        {"other sections' keys of that name untouched", "[MAIN]\r\nX=5\r\n[QUILLON]\r\nX=6\r\n", "QUILLON", "X", "7",
         "[MAIN]\r\nX=5\r\n[QUILLON]\r\nX=7\r\n"},
        {"first section and first key of a name", "[Q]\r\nX=1\r\nX=2\r\n[Q]\r\nX=3\r\n", "Q", "X", "9",
         "[Q]\r\nX=9\r\nX=2\r\n[Q]\r\nX=3\r\n"},
        {"a longer name is another key", "[Q]\r\nXY=1\r\n", "Q", "X", "2", "[Q]\r\nXY=1\r\nX=2\r\n"},
        {"a key without a value", "[Q]\r\nX\r\nY=1\r\n", "Q", "X", "2", "[Q]\r\nX=2\r\nY=1\r\n"},
        {"last line ending in a lone CR", "[Q]\r\n[]x\r", "", "B", "2", "[Q]\r\n[]x\r\r\nB=2\r\n"},
        {"line feeds only", "[Q]\nA=1\n", "Q", "B", "2", "[Q]\nA=1\nB=2\r\n"},
        {"deleted with its line", "[Q]\r\nA=1\r\nUSE_PROXY=1\r\nB=2\r\n", "Q", "USE_PROXY", nullptr, "[Q]\r\nA=1\r\nB=2\r\n"},
        {"deleting what is not there", "[Q]\r\nA=1", "Q", "B", nullptr, "[Q]\r\nA=1"},
        {"deleting in a missing section", "[M]\r\nB=1\r\n", "Q", "B", nullptr, "[M]\r\nB=1\r\n"},
        // A trail byte of code page 932 that looks like "]" ends no header.
        {"double-byte header text", "[Q]\r\nA=1\r\n[\x83]\r\nB=2\r\n", "Q", "C", "3", "[Q]\r\nA=1\r\n[\x83]\r\nB=2\r\nC=3\r\n"},
        {"foreign bytes kept", "[\x95\x5c]\r\n\x83\x5c=\x82\xa0\r\n\r\n;c\r\n[Q]\r\n", "Q", "A", "\x93\xfa",
         "[\x95\x5c]\r\n\x83\x5c=\x82\xa0\r\n\r\n;c\r\n[Q]\r\nA=\x93\xfa\r\n"},
        {"a value cannot add lines", "[Q]\r\n", "Q", "A", "1\r\n[MAIN]\r\nINSTALLED=x", nullptr},
        {"nor a bare line feed", "[Q]\r\n", "Q", "A", "1\nB=2", nullptr},
        {"nor a section name", "[Q]\r\n", "Q]\r\n[MAIN", "A", "1", nullptr},
        {"nor a key", "[Q]\r\n", "Q", "A\r\nB", "1", nullptr},
        {"a key with \"=\" could not be found again", "[Q]\r\n", "Q", "A=B", "1", nullptr},
        {"a key that reads as a section", "[Q]\r\n", "Q", "[A", "]", nullptr},
        {"names without their blanks", "[Q]\r\nA=1\r\n", " Q ", "\tA ", "2", "[Q]\r\nA=2\r\n"},
    };
    // Each row is checked on its own. A refused row must give no text and skips the content check.
    for (const auto &c : cases) {
        // A null value pointer stays an empty optional, which asks SetIniValue to delete the key.
        std::optional<std::string> value;
        if (c.value) value = c.value;
        // ShiftJisLeadByte is passed as the lead-byte test, so the editor can step over trail
        // bytes; the "double-byte header text" row depends on it.
        std::optional<std::string> got = SetIniValue(c.before, c.section, c.key, value, ShiftJisLeadByte);
        if (!c.after) {
            EXPECT_FALSE(got.has_value()) << c.name;
            continue;
        }
        // ASSERT ends the test here, since dereferencing an empty optional on the next line would
        // be undefined.
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, c.after) << c.name;
    }
}

// Counts plain files directly in the folder, skipping every entry with the directory bit, "." and
// ".." included. It proves a write left no temporary or backup file beside the INI, and it returns
// 0 when the search finds nothing or fails.
int files_in(const std::wstring &folder) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
    int files = 0;
    if (h == INVALID_HANDLE_VALUE) return 0;
    do files += !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    while (FindNextFileW(h, &found));
    FindClose(h);
    return files;
}

// The route planner's own keys around ours, as the users' files hold them.
std::string planner_file(int keys) {
    // A comment line, a MAIN section holding non-ASCII bytes, and the QUILLON section whose two
    // keys the large-file test rewrites, followed by a blank line.
    std::string text = "; Linora\r\n[MAIN]\r\nINSTALLED=P1,P2\r\nNAME=\x83\x8a\x83\x6d\x83\x89\r\n\r\n[QUILLON]\r\nLAST_ACCESS=1\r\n"
                       "USE_PROXY=0\r\n\r\n";
    // Makes keys/1000 sections of 1000 lines each: 20000 gives ROUTE0 to ROUTE19, and any
    // remainder below 1000 is dropped.
    for (int s = 0; s < keys / 1000; ++s) {
        text += "[ROUTE" + std::to_string(s) + "]\r\n";
        // Each line holds s*k, so the last one, Station999 in ROUTE19, holds 19*999 = 18981, the
        // number the test reads back.
        for (int k = 0; k < 1000; ++k)
            text += "Station" + std::to_string(k) + " = \x93\x8c\x8b\x9e\x89\x77," + std::to_string(s * k) +
                    ",\x90\x56\x8a\xb2\x90\xfc \x82\xcc\x82\xbe\x82\xdd" + std::string(12, 'x') + "\r\n";
    }
    return text;
}

TEST(ProfileWrite, KeepsEveryOtherByteOfALargeFile) {
    temp_folder dir;
    const std::wstring ini = dir / L"VESTRA.INI";
    const std::string before = planner_file(20000);
    // Guards that the generated file really is large, so the edit must work through more than a
    // small buffer.
    ASSERT_GT(before.size(), 1000000u);
    write_file(ini, before);
    CProfile profile(ini);
    EXPECT_TRUE(profile.WriteInt(L"QUILLON", L"LAST_ACCESS", 2124604269));
    // A null string deletes USE_PROXY together with its line.
    EXPECT_TRUE(profile.WriteString(L"QUILLON", L"USE_PROXY", nullptr));
    // The wide value must land on disk in the file's multibyte encoding, as the expected bytes
    // show, and read back as the same wide text.
    EXPECT_TRUE(profile.WriteString(L"QUILLON", L"DLFILE", L"D:\\保存"));
    std::string want = before;
    // 28 is the length of "LAST_ACCESS=1\r\nUSE_PROXY=0\r\n" (13+2+11+2). LAST_ACCESS changes in
    // place, USE_PROXY's line goes, and DLFILE is added after the section's last key, ahead of its
    // blank line.
    want.replace(want.find("LAST_ACCESS=1\r\nUSE_PROXY=0\r\n"), 28, "LAST_ACCESS=2124604269\r\nDLFILE=D:\\\x95\xdb\x91\xb6\r\n");
    // EXPECT_TRUE on == keeps a failure from printing two megabyte strings.
    EXPECT_TRUE(read_file(ini) == want);
    EXPECT_EQ(profile.GetInt(L"QUILLON", L"LAST_ACCESS", 0), 2124604269);
    EXPECT_EQ(profile.GetString(L"QUILLON", L"DLFILE", L""), L"D:\\保存");
    // The very last generated line, proving the tail beyond the edited section survived.
    EXPECT_EQ(profile.GetString(L"ROUTE19", L"Station999", L""), L"東京駅,18981,新幹線 のだみxxxxxxxxxxxx");
    EXPECT_EQ(profile.GetString(L"MAIN", L"NAME", L""), L"リノラ");
    EXPECT_EQ(files_in(dir.path()), 1);  // nothing left beside it
}

// A file opening with a UTF-8 or UTF-16LE byte-order mark is written and read back through
// CProfile, and the mark must still lead the file afterwards.
TEST(ProfileWrite, FilesInUnicodeStayUnicode) {
    temp_folder dir;
    for (const char *mark : {"\xEF\xBB\xBF", "\xFF\xFE"}) {
        // Same path in both rounds; the second write_file overwrites the first file.
        const std::wstring ini = dir / L"U.INI";
        std::wstring text = L"[MAIN]\r\nNAME=リノラ\r\n[QUILLON]\r\nFIRST_INFO=1\r\n";
        std::string bytes = mark;
        // The UTF-16LE round appends the raw bytes of the wide text, two per character since
        // wchar_t is 16-bit on Windows. The UTF-8 round converts with utf8.
        if (bytes == "\xFF\xFE") bytes.append(reinterpret_cast<const char *>(text.data()), text.size() * 2);
        else bytes += utf8(text);
        write_file(ini, bytes);
        CProfile profile(ini);
        EXPECT_TRUE(profile.WriteInt(L"QUILLON", L"FIRST_INFO", 0));
        EXPECT_TRUE(profile.WriteString(L"QUILLON", L"PROXY_ADDR", L"代理.example"));
        EXPECT_EQ(profile.GetInt(L"QUILLON", L"FIRST_INFO", 1), 0) << mark;
        EXPECT_EQ(profile.GetString(L"QUILLON", L"PROXY_ADDR", L""), L"代理.example") << mark;
        EXPECT_EQ(profile.GetString(L"MAIN", L"NAME", L""), L"リノラ") << mark;
        // The mark length is chosen from the first byte: 3 for the EF BB BF mark, 2 for FF FE. A
        // compare result of 0 means the file still begins with that mark.
        EXPECT_EQ(read_file(ini).compare(0, bytes.size() > 3 && bytes[0] == '\xEF' ? 3 : 2, mark), 0);
    }
}

// What the platform's reader finds after a write is the value written, and
// no other key changed: names compared as the reader compares them.
TEST(ProfileWrite, TheReaderFindsTheKeyThatWasWritten) {
    struct read_case {
        const char *name, *before;
        const wchar_t *key, *other;  // other: a key of the file that keeps its value "1"
    };
    // Each row writes "2" under key. Then other, which differs from key only in a way the reader
    // tells apart, must still read "1".
    const read_case cases[] = {
        // "ア" is 83 41 and "ッ" 83 61: trail bytes that differ like "A" and "a".
        {"trail bytes are no letters", "[Q]\r\n\x83\x61=1\r\n", L"\u30a2", L"\u30c2"},
        {"trail bytes are no letters, the other way", "[Q]\r\n\x83\x41=1\r\n", L"\u30c2", L"\u30a2"},
        {"full-width letters", "[Q]\r\n\x82\x60=1\r\n", L"\uff41", L"\uff21"},
        // The reader breaks lines at a lone CR as well.
        {"lone CRs", "[Q]\rA=1\rB=1\r", L"A", L"B"},
        {"lone CR before the key", "[Q]\r\nB=1\rA=1\r\n", L"A", L"B"},
        {"blanks in the header", "[ Q ]\r\nA=1\r\nB=1\r\n", L"A", L"B"},
        {"plain names", "[Q]\r\nB=1\r\n", L"A", L"B"},
    };
    temp_folder dir;
    const std::wstring ini = dir / L"R.INI";
    for (const auto &c : cases) {
        write_file(ini, c.before);
        // A fresh profile per row, so nothing carries over between rows.
        CProfile profile(ini);
        EXPECT_TRUE(profile.WriteString(L"Q", c.key, L"2")) << c.name;
        EXPECT_EQ(profile.GetString(L"Q", c.key, L""), L"2") << c.name;
        EXPECT_EQ(profile.GetString(L"Q", c.other, L""), L"1") << c.name;
    }
}

TEST(ProfileWrite, AFileThatCannotBeReplacedStaysAsItWas) {
    temp_folder dir;
    const std::wstring ini = dir / L"VESTRA.INI";
    write_file(ini, "[QUILLON]\r\nA=1\r\n");
    // Held open without leave to delete: it cannot be replaced.
    HANDLE held = CreateFileW(ini.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    CProfile profile(ini);
    // The held handle shares reading only, so the file can be neither deleted nor replaced, and
    // the write must report failure.
    EXPECT_FALSE(profile.WriteInt(L"QUILLON", L"A", 2));
    CloseHandle(held);
    // After the handle is closed, the file still holds its original bytes, and files_in shows no
    // leftover beside it.
    EXPECT_EQ(read_file(ini), "[QUILLON]\r\nA=1\r\n");
    EXPECT_EQ(files_in(dir.path()), 1);
    // With the handle gone, a replace succeeds, so the earlier failure came from the open handle.
    EXPECT_TRUE(ReplaceFileWith(ini, "x"));
    EXPECT_EQ(read_file(ini), "x");

    // A file marked read-only is not written, as the platform's own writes
    // leave it (the move would replace it under Wine).
    ASSERT_TRUE(SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(profile.WriteInt(L"QUILLON", L"A", 3));
    // Replacing a read-only file, even with a copy of itself, is refused as well.
    EXPECT_FALSE(ReplaceFileWithCopy(ini, ini));
    EXPECT_EQ(read_file(ini), "x");
    // The refused writes leave the read-only bit set.
    EXPECT_TRUE(GetFileAttributesW(ini.c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(files_in(dir.path()), 1);
    // Clears the read-only bit again before the test ends.
    SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
