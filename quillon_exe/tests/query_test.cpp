// The installed-data text, the bus parameter and the update answer.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <regex>

#include "installed_info.h"
#include "test_support.h"
#include "file_hash.h"
#include "update_dat.h"
#include "update_url.h"

namespace {

using namespace testing_support;

// AppendQueryParam skips a pair whose value is empty or null, so the buffer stays unallocated
// until the first real pair. The buffer then grows in whole 1024-byte steps: "os=win" needs 7
// bytes, giving 1024. Adding "&ins=" and 1020 x's needs 6 + 5 + 1020 + 1 = 1032 bytes, past 1024,
// so the capacity becomes 2048.
TEST(QueryText, GrowsByWholeKilobytes) {
    char *text = nullptr;
    std::size_t capacity = 0;
    EXPECT_EQ(AppendQueryParam(&text, &capacity, "os", ""), 0);
    EXPECT_EQ(AppendQueryParam(&text, &capacity, "os", nullptr), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(AppendQueryParam(&text, &capacity, "os", "win"), 1);
    EXPECT_STREQ(text, "os=win");
    EXPECT_EQ(capacity, 1024u);
    std::string big(1020, 'x');  // 6 + 1 + 4 + 1020 + NUL > 1024
    EXPECT_EQ(AppendQueryParam(&text, &capacity, "ins", big.c_str()), 1);
    EXPECT_EQ(std::string(text), "os=win&ins=" + big);
    EXPECT_EQ(capacity, 2048u);
    // The caller owns the text the calls build and releases it with std::free.
    std::free(text);
}

// Runs in a product folder of its own, with the timetable stand-in's index.
class InstalledInfo : public testing::Test {
protected:
    // Each test gets a fresh folder, because GetInstalledInfo reads its index files from the
    // current directory.
    temp_folder dir;
    wchar_t previous[MAX_PATH];
    void SetUp() override {
        // The previous directory is saved before the switch so TearDown can put it back for later
        // tests.
        GetCurrentDirectoryW(MAX_PATH, previous);
        SetCurrentDirectoryW(dir.path().c_str());
    }
    void TearDown() override { SetCurrentDirectoryW(previous); }

    // Writes the 80-byte product file, zero-filled, with the product name at offset 48 and the
    // version at offset 72. The strings are copied without their NUL, so the zero fill ends them.
    void product_index(const char *product, const char *version) {
        std::string block(80, '\0');
        std::memcpy(&block[48], product, std::strlen(product));
        std::memcpy(&block[72], version, std::strlen(version));
        write_file(dir / L"jr_idx.dat", block);
    }
    // Calls GetInstalledInfo for "win", reports its return code when asked, and copies the
    // allocated text before freeing it; a null text becomes "".
    std::string text(const char *installed, int *result = nullptr) {
        char *t = nullptr;
        int r = GetInstalledInfo("win", installed, &t);
        if (result) *result = r;
        std::string out = t ? t : "";
        std::free(t);
        return out;
    }
};

// The index lines are path, tab, two numbers. The file name matches in any letter case but must
// end exactly in ".jdi": the .bak and .dat lines give nothing, and an unknown name is ignored.
// J_KANTO (7) and j_kinki (5) compete for the same "jlo" pair, and the smaller first number gives
// "jlo=5-50". The pairs come out in a fixed key order, so "shi" precedes "jlo" although its line
// comes later.
TEST_F(InstalledInfo, PairsInOrderEmptyOnesLeftOut) {
    product_index("LINORA", "2612");
    write_file(dir / L"jikoku.idx",
               "data\\J_KANTO.JDI\t7\t70\r\n"
               "data\\j_kinki.jdi\t5\t50\r\n"   // the smaller first number wins kind 3
               "data\\SHINKAN.JDI\t3\t31\r\n"   // any letter case
               "data\\shinkan.jdi.bak\t1\t1\r\n"
               "data\\shinkan.dat\t1\t1\r\n"
               "data\\kuuro.jdi\t0\t9\r\n"      // 0: takes the slot, yields no pair
               "data\\unknown.jdi\t1\t1\r\n");
    char upd[64], rst[64];
    // Both versions are computed the same way the function computes them, so the expected text
    // does not depend on the installed builds.
    GetProductVersionText("quillon.exe", upd, sizeof upd);
    GetProductVersionText("sorrel.exe", rst, sizeof rst);
    int result = 99;
    std::string got = text("PKG1,PKG2", &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(got, std::string("os=win&osv=") + std::to_string(WindowsVersionCode()) +
                       "&product=LINORA&ver=2612&upd=" + upd + "&rst=" + rst + "&ins=PKG1,PKG2&shi=3-31&jlo=5-50");
    EXPECT_STREQ(rst, "0");  // no such program: the pair is kept with 0
}

// With neither file present the result is -2, yet the text still carries os, osv, upd and rst. The
// empty installed list adds no "ins" pair.
TEST_F(InstalledInfo, WithoutIndexOrProductFile) {
    int result = 0;
    std::string got = text("", &result);
    EXPECT_EQ(result, -2);
    EXPECT_TRUE(std::regex_match(got, std::regex("os=win&osv=\\d+&upd=[0-9.]+&rst=0"))) << got;

    // A product file shorter than 80 bytes is not read.
    write_file(dir / L"jr_idx.dat", std::string(79, 'x'));
    EXPECT_EQ(text("").find("product="), std::string::npos);
}

// The index in the "diagram" subfolder is read only while the top-level index yields no pair:
// "slo" appears for an empty top-level file and disappears once that file gives "jto".
TEST_F(InstalledInfo, DiagramIndexOnlyWhenTheFirstGivesNothing) {
    CreateDirectoryW((dir / L"diagram").c_str(), nullptr);
    write_file(dir / L"diagram\\jikoku.idx", "s_kanto.jdi\t4\t40\r\n");
    write_file(dir / L"jikoku.idx", "");
    EXPECT_NE(text("").find("&slo=4-40"), std::string::npos);
    write_file(dir / L"jikoku.idx", "j_tokyu.jdi\t2\t20\r\n");
    std::string got = text("");
    EXPECT_NE(got.find("&jto=2-20"), std::string::npos);
    EXPECT_EQ(got.find("slo="), std::string::npos);
}

TEST(InstalledInfoParts, VersionCodeAndProgramVersion) {
    EXPECT_EQ(WindowsVersionCode(), 1000);  // the test programs declare Windows 10 in their manifest
    char text[64];
    // For a file it can read, GetProductVersionText returns 1 and writes four dotted numbers; for
    // a missing program it writes "0".
    EXPECT_EQ(GetProductVersionText("kernel32.dll", text, sizeof text), 1);
    EXPECT_TRUE(std::regex_match(text, std::regex("\\d+\\.\\d+\\.\\d+\\.\\d+"))) << text;
    GetProductVersionText("no-such-program.exe", text, sizeof text);
    EXPECT_STREQ(text, "0");
}

// Each company's first field is joined with '-' after a leading number, which is 9 here from the
// second fields 7 and 9. The first flag prefixes "add-", both flags replace the leading number
// with 17010101, and an empty list leads with 0.
TEST(BusParameter, Forms) {
    std::vector<InstalledCompany> two = {{101, 7}, {205, 9}};
    EXPECT_EQ(FormatBusParameter(two, false, false), L"9-101-205");
    EXPECT_EQ(FormatBusParameter(two, true, false), L"add-9-101-205");
    EXPECT_EQ(FormatBusParameter(two, true, true), L"add-17010101-101-205");
    EXPECT_EQ(FormatBusParameter({}, false, false), L"0");
    EXPECT_EQ(FormatBusParameter({}, true, false), L"add-0");
}

// The name becomes the test's suffix, the text is the answer fed to parse, and result is the code
// expected back.
struct answer_case {
    const char *name;
    const char *text;
    int result;
};

class Answer : public testing::TestWithParam<answer_case> {};

TEST_P(Answer, LoaderResults) {
    // "%s" in a case stands for a well-formed hash.
    std::string text = GetParam().text;
    const std::string hash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    // Each "%.63s" becomes the first 63 hex digits and each "%s" all 64. The replacement holds no
    // '%', so each inner loop ends once no pattern is left.
    for (const std::string &pattern : {"%.63s", "%s"})
        for (std::size_t at; (at = text.find(pattern)) != std::string::npos;)
            text.replace(at, pattern.size(), pattern == "%s" ? hash : hash.substr(0, 63));
    update_dat answer;
    EXPECT_EQ(answer.parse(text), GetParam().result);
}

// The codes the cases fix: -3 for url, size, bus_url or sha256 before any title; -4 for size or
// sha256 after a title but before a url; -5 for a second size of one url, unless the first was 0;
// -6 for a result that is not one character; -7 and -8 for a bad bus_url or url; -1 for a size
// that is not a number or exceeds 32 bits; -9 for a sha256 that is not 64 hex digits, or a second
// one. Keys are case-sensitive, and unknown keys, lines without '=' and blank lines are skipped.
INSTANTIATE_TEST_SUITE_P(
    Lines, Answer,
    testing::Values(answer_case{"result_only", "result=0\n", 0},
                    answer_case{"url_before_title", "url=http://h/x\n", -3},
                    answer_case{"size_before_title", "size=1\n", -3},
                    answer_case{"bus_url_before_title", "bus_url=http://h/b\n", -3},
                    answer_case{"size_after_title", "title=t\nsize=1\n", -4},
                    answer_case{"second_size", "title=t\nurl=http://h/x\nsize=1\nsize=2\n", -5},
                    answer_case{"size_after_size_0", "title=t\nurl=http://h/x\nsize=0\nsize=2\n", 0},
                    answer_case{"result_two_characters", "result=01\n", -6},
                    answer_case{"result_empty", "result=\n", -6},
                    answer_case{"bad_bus_url", "title=t\nbus_url=not a url\n", -7},
                    answer_case{"bad_url", "title=t\nurl=nohost\n", -8},
                    answer_case{"size_letters", "title=t\nurl=http://h/x\nsize=abc\n", -1},
                    answer_case{"size_too_big", "title=t\nurl=http://h/x\nsize=4294967296\n", -1},
                    answer_case{"sha256", "title=t\nurl=http://h/x\nsize=3\nsha256=%s\n", 0},
                    answer_case{"sha256_before_title", "sha256=%s\n", -3},
                    answer_case{"sha256_before_url", "title=t\nsha256=%s\n", -4},
                    answer_case{"sha256_second", "title=t\nurl=http://h/x\nsha256=%s\nsha256=%s\n", -9},
                    answer_case{"sha256_short", "title=t\nurl=http://h/x\nsha256=%.63s\n", -9},
                    answer_case{"sha256_long", "title=t\nurl=http://h/x\nsha256=%s0\n", -9},
                    answer_case{"sha256_not_hex", "title=t\nurl=http://h/x\nsha256=%.63sg\n", -9},
                    answer_case{"sha256_blank", "title=t\nurl=http://h/x\nsha256= %.63s\n", -9},
                    answer_case{"sha256_empty", "title=t\nurl=http://h/x\nsha256=\n", -9},
                    answer_case{"unknown_keys_ignored", "Result=5\nwarn=x\nnoequals\n\n\r\n", 0}),
    [](const testing::TestParamInfo<answer_case> &i) { return std::string(i.param.name); });

// A value is everything after the first '=', so "a=b" stays whole. A size reads its leading digits
// after blanks ("  12abc" gives 12), and 4294967295 is the largest accepted. The result is kept as
// a character. The last bus_url wins and marks the updater it follows as bus. A url with no size
// line keeps size 0, and ".wran=notice" fills warn.
TEST(Answer, FieldsOfAFullAnswer) {
    update_dat a;
    ASSERT_EQ(a.parse("result=6\r\n"
                      "title=a=b\r\n"
                      "url=https://h.example/one.exe\r\n"
                      "size=  12abc\r\n"
                      "url=https://h.example/two.exe\r\n"
                      "size=4294967295\r\n"
                      "title=second\r\n"
                      "url=http://h.example/three.exe\r\n"
                      "bus_url=http://h.example/bus/b1.dat\r\n"
                      "bus_url=http://h.example/bus/b2.dat\r\n"
                      ".wran=notice\r\n"),
              0);
    EXPECT_EQ(a.result, L'6');
    EXPECT_EQ(a.warn, L"notice");
    EXPECT_EQ(a.bus_url, L"http://h.example/bus/b2.dat");
    ASSERT_EQ(a.updaters.size(), 2u);
    EXPECT_EQ(a.updaters[0].title, L"a=b");
    EXPECT_FALSE(a.updaters[0].bus);
    ASSERT_EQ(a.updaters[0].files.size(), 2u);
    EXPECT_EQ(a.updaters[0].files[0].size, 12u);
    EXPECT_EQ(a.updaters[0].files[1].size, 4294967295u);
    EXPECT_TRUE(a.updaters[1].bus);
    EXPECT_EQ(a.updaters[1].files[0].size, 0u);

    // Kept up to the bad line; reset by the next load.
    EXPECT_EQ(a.parse("title=kept\ntitle=x\nsize=1\n"), -4);
    EXPECT_EQ(a.updaters.size(), 2u);
    // Parsing an empty answer succeeds and restores the defaults, with '9' as the result.
    EXPECT_EQ(a.parse(""), 0);
    EXPECT_TRUE(a.updaters.empty());
    EXPECT_EQ(a.result, L'9');
}

// An upper-case hash is stored in lower case on the file whose url precedes it; the next file's
// hash stays empty.
TEST(Answer, HashKeptWithItsFileInLowerCase) {
    update_dat a;
    ASSERT_EQ(a.parse("title=t\nurl=http://h/x\nsize=3\nsha256=BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\n"
                      "url=http://h/y\nsize=4\n"),
              0);
    EXPECT_EQ(a.updaters[0].files[0].sha256, L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(a.updaters[0].files[1].sha256, L"");
}

// FileSha256 writes lower-case hex and returns false for a missing file. The 200000-byte file
// spans several reads, so the hash must carry across blocks.
TEST(FileHash, Sha256OfAFile) {
    testing_support::temp_folder dir;
    testing_support::write_file(dir / L"abc.txt", "abc");
    std::wstring hex;
    ASSERT_TRUE(FileSha256(dir / L"abc.txt", hex));
    EXPECT_EQ(hex, L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    testing_support::write_file(dir / L"empty.txt", "");
    ASSERT_TRUE(FileSha256(dir / L"empty.txt", hex));
    EXPECT_EQ(hex, L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Larger than one read block.
    testing_support::write_file(dir / L"big.bin", std::string(200000, 'a'));
    ASSERT_TRUE(FileSha256(dir / L"big.bin", hex));
    EXPECT_EQ(hex, L"2287d207f24a941ff3b56c04c8a25ad56b63e3023207b3bb5b4ac0c9869d74be");
    EXPECT_FALSE(FileSha256(dir / L"missing.bin", hex));
}

TEST(Answer, MissingFileIsMinus2) {
    update_dat a;
    // A load of an absent file returns -2, apart from every code parse returns.
    EXPECT_EQ(a.load(L"C:\\no\\such\\update.dat"), -2);
}

// The same three titles, given in three byte encodings, must parse to equal wide text. The
// comparison goes through utf8 so that a mismatch prints readably.
TEST(Answer, SameTitlesFromEachEncoding) {
    const char *shift_jis =
        "title=\x8e\x9e\x8d\x8f\x95\x5c\x83" "f\x81[\x83^ 2026\x94N12\x8c\x8e\x94\xc5\x0d\x0atitle=\x83o\x83X\x98H\x90\xfc "
        "\x92\xc7\x89\xc1\x81" "E\x8d\xed\x8f\x9c\x0d\x0atitle=\x83_\x83" "C\x83\x84\x89\xfc\x90\xb3\x81i\x8ft\x81j\x0d\x0a";
    const char *euc_jp =
        "title=\xbb\xfe\xb9\xef\xc9\xbd\xa5\xc7\xa1\xbc\xa5\xbf 2026\xc7\xaf" "12\xb7\xee\xc8\xc7\x0d\x0atitle=\xa5\xd0"
        "\xa5\xb9\xcf\xa9\xc0\xfe \xc4\xc9\xb2\xc3\xa1\xa6\xba\xef\xbd\xfc\x0d\x0atitle=\xa5\xc0\xa5\xa4\xa5\xe4\xb2\xfe"
        "\xc0\xb5\xa1\xca\xbd\xd5\xa1\xcb\x0d\x0a";
    const char *iso2022_jp =
        "title=\x1b$B;~9oI=%G!<%?\x1b(B 2026\x1b$BG/\x1b(B12\x1b$B7nHG\x1b(B\x0d\x0atitle=\x1b$B%P%9O)@~\x1b(B "
        "\x1b$BDI2C!&:o=|\x1b(B\x0d\x0atitle=\x1b$B%@%$%d2~@5!J=U!K\x1b(B\x0d\x0a";
    const std::wstring want[] = {L"時刻表データ 2026年12月版", L"バス路線 追加・削除", L"ダイヤ改正（春）"};
    for (const char *text : {shift_jis, euc_jp, iso2022_jp}) {
        update_dat a;
        ASSERT_EQ(a.parse(text), 0);
        ASSERT_EQ(a.updaters.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(utf8(a.updaters[i].title), utf8(want[i]));
    }
}

}  // namespace
