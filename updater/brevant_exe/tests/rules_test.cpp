// The installer's rules: command line, info file lines, folder tokens,
// targets, placeholders, parameter words, INSTALLED and update.log lines.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "operations.h"
#include "profile_text.h"
#include "rules.h"
#include "steps.h"
#include "test_support.h"

namespace {

using namespace testing_support;

// Each case runs ParseCommandLine on zeroed flags and an empty destination. The expected flags
// show /auto alone giving 1, /silent alone giving 2 and both giving 3. The option's case and its
// "-" or "/" do not matter, and an unknown option such as /other sets nothing. A later plain token
// replaces an earlier one as the destination, so "C:\\a" gives way to "C:\\b", which also loses
// its trailing backslash.
TEST(BrevantCommandLine, Tokens) {
    struct {
        const wchar_t *line;
        unsigned flags;
        const wchar_t *dst;
    } cases[] = {
        {L"", 0, L""},
        {L"/auto /silent", 3, L""},
        {L"-AUTO /Silent", 3, L""},
        {L"/auto /other C:\\a C:\\b\\", 1, L"C:\\b"},
        {L"\"C:\\Program Files\\Linora\\\"", 0, L"C:\\Program Files\\Linora"},
        {L"\t/silent\t\"D:\\x y\"", 2, L"D:\\x y"},
        // The update program's launch line: its last quoted text is the destination.
        {L"\"C:\\work\\ORV1\\up.exe\" /auto /command=1 /ins=\"C:\\Linora\" /silent \"C:\\work\\ORV1\\up\"", 3,
         L"C:\\work\\ORV1\\up"},
        {L"C:\\a /ins=C:\\Program Files\\x", 0, L"Files\\x"},
        {L"\"C:\\open quote", 0, L"C:\\open quote"},
    };
    // The line is converted with utf8 only so that a failure names its case. The "/ins=C:\\Program
    // Files\\x" case shows that an unquoted blank splits even an option's value, so "Files\\x"
    // becomes the last plain token and the destination. The open-quote case shows a quote with no
    // partner running to the end of the text.
    for (const auto &c : cases) {
        unsigned flags = 0;
        wchar_t dst[MAX_PATH] = L"";
        ParseCommandLine(c.line, &flags, dst);
        EXPECT_EQ(flags, c.flags) << utf8(c.line);
        EXPECT_EQ(std::wstring(dst), c.dst) << utf8(c.line);
    }
    unsigned flags = 0;
    wchar_t dst[MAX_PATH] = L"";
    // The 301-character token after "C:\\kept " is dropped whole, not cut to 255, so the earlier
    // token stays the destination.
    ParseCommandLine((L"C:\\kept " + std::wstring(300, L'x')).c_str(), &flags, dst);
    EXPECT_EQ(std::wstring(dst), L"C:\\kept");  // a token over 255 characters is ignored
}

// Answers known-folder lookups with fixed paths and never fails, so the folder-token results below
// can be predicted. The all-users desktop and start menu differ from the user's own, and every
// other id, including the one %PROGRAM_FILES% asks for, falls to "C:\\Program Files".
BOOL fake_folder(const GUID *id, wchar_t (&path)[MAX_PATH]) {
    const wchar_t *name = IsEqualGUID(*id, FOLDERID_PublicDesktop) ? L"C:\\Public\\Desktop"
                          : IsEqualGUID(*id, FOLDERID_Desktop)     ? L"C:\\Me\\Desktop"
                          : IsEqualGUID(*id, FOLDERID_CommonPrograms) ? L"C:\\All\\Programs"
                          : IsEqualGUID(*id, FOLDERID_Programs)    ? L"C:\\Me\\Programs"
                                                                   : L"C:\\Program Files";
    wcscpy(path, name);
    return TRUE;
}

// User type 0 takes the all-users desktop and programs folders, and 1 takes the user's own. The
// token is matched without regard to case and must open the value. An unknown token, a value with
// no token, or a further "%" after a known token fails the whole value.
TEST(BrevantInfoFile, FolderTokens) {
    struct {
        const wchar_t *value;
        int user;
        const wchar_t *want;  // null: fails
    } cases[] = {
        {L"%DESKTOP%\\Linora", 0, L"C:\\Public\\Desktop\\Linora"},
        {L"%desktop%\\Linora", 1, L"C:\\Me\\Desktop\\Linora"},
        {L"%STARTMENU%\\Linora\\Go", 0, L"C:\\All\\Programs\\Linora\\Go"},
        {L"%STARTMENU%\\x", 1, L"C:\\Me\\Programs\\x"},
        {L"%PROGRAM_FILES%\\Linora", 1, L"C:\\Program Files\\Linora"},
        {L"C:\\plain\\path", 0, nullptr},
        {L"x%DESKTOP%\\y", 0, nullptr},
        {L"%WINDOWS%\\y", 0, nullptr},
        {L"%DESKTOP%\\a%b", 0, nullptr},
    };
    // out starts empty, and only a successful case compares its text.
    for (const auto &c : cases) {
        wchar_t out[MAX_PATH] = L"";
        BOOL ok = ChangeCompletePath(c.value, c.user, fake_folder, out);
        EXPECT_EQ(ok != FALSE, c.want != nullptr) << utf8(c.value);
        if (c.want) {
            EXPECT_EQ(std::wstring(out), c.want) << utf8(c.value);
        }
    }
}

// Every good line goes into one record, so a later line overwrites what an earlier one set: the
// second id replaces "first", and the last install line that resolves wins.
TEST(BrevantInfoFile, Lines) {
    install_info info;
    info_init(&info);
    const wchar_t *good[] = {
        L"; a comment", L"", L"id=first", L"ID=PKG1", L"kakunin=一行目#二行目", L"target=-5.1;5.2", L"target=",
        L"install=%PROGRAM_FILES%\\Linora\\", L"install=C:\\not\\a\\token", L"install=%PROGRAM_FILES%\\..\\Windows",
        L"success=完了#です", L"post=%DESKTOP%\\go.exe", L"post=%DESKTOP%\\..\\..\\evil.exe",
        L"copy=data\\a.dat", L"Remove=old.dll", L"exe=setup.exe,/q %DSTPATH%", L"exenec=tool.exe",
        L"shortcut=%STARTMENU%\\Linora,linora.exe", L"log=時刻表/12月", L"create=data", L"key=a=b",
    };
    // Each line returns TRUE, even the ones that change nothing: a comment, an empty line, install
    // values that are no token or leave Program Files, and "key=a=b", which the header counts
    // among the skipped malformed lines.
    for (const wchar_t *line : good) EXPECT_TRUE(ParseInfoLine(line, &info, 0, fake_folder)) << utf8(line);
    EXPECT_STREQ(info.id, L"PKG1");
    // A "#" in the confirmation and success texts becomes CR LF.
    EXPECT_STREQ(info.kakunin, L"一行目\r\n二行目");
    EXPECT_STREQ(info.success, L"完了\r\nです");
    // Neither the unresolvable one nor the one leaving Program Files changed it.
    EXPECT_STREQ(info.install, L"C:\\Program Files\\Linora");
    // The post line climbing two levels above the desktop was accepted as a line but left the
    // earlier value in place.
    EXPECT_STREQ(info.post, L"C:\\Public\\Desktop\\go.exe");
    // The three targets are "-5.1", "5.2" and the empty text from "target=".
    ASSERT_EQ(info.targets.count, 3u);
    EXPECT_STREQ((const wchar_t *)info.targets.tail->item, L"");  // "target=" adds one empty target
    // There is one operation for each operation line, kept in file order. "Remove" shows that the
    // key is matched without regard to case.
    ASSERT_EQ(info.operations.count, 7u);
    // An exe line splits at its first comma into the program and the parameter text, with
    // %DSTPATH% still unreplaced. An exenec line without a comma gets an empty extra. For a
    // shortcut, extra is the resolved folder and arg the target name. The log text keeps its
    // slash.
    struct {
        int type;
        const wchar_t *arg, *extra;
    } want[] = {{OP_COPY, L"data\\a.dat", nullptr},
                {OP_REMOVE, L"old.dll", nullptr},
                {OP_EXE, L"setup.exe", L"/q %DSTPATH%"},
                {OP_EXE_NO_EXIT_CODE, L"tool.exe", L""},
                {OP_SHORTCUT, L"linora.exe", L"C:\\All\\Programs\\Linora"},  // its folder kept for the check
                {OP_LOG, L"時刻表/12月", nullptr},
                {OP_CREATE, L"data", nullptr}};
    int i = 0;
    for (const list_node *n = info.operations.head; n; n = n->next, ++i) {
        const install_op *op = (const install_op *)n->item;
        EXPECT_EQ(op->type, want[i].type) << i;
        EXPECT_STREQ(op->arg, want[i].arg) << i;
        if (want[i].extra) {
            EXPECT_STREQ(op->extra, want[i].extra) << i;
        } else {
            EXPECT_EQ(op->extra, nullptr) << i;
        }
    }
    // The fifth operation is the shortcut, whose base is the known folder its token named.
    // run_operation in update.cpp refuses the shortcut unless its folder lies inside this base.
    EXPECT_STREQ(((const install_op *)info.operations.head->next->next->next->next->item)->base, L"C:\\All\\Programs");
    info_free(&info);

    // These fail the read: an unknown key, near-miss key names, a shortcut with no comma, with two
    // commas, or with a folder that is no token, a target list of 17 entries, and a line of 17
    // "="-separated pieces.
    const wchar_t *bad[] = {L"unknown=1", L"exex=a,b", L"exe2=a", L"shortcut=%DESKTOP%\\x", L"shortcut=a,b,c",
                            L"shortcut=C:\\plain,x.exe", L"target=1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17",
                            L"a=b=c=d=e=f=g=h=i=j=k=l=m=n=o=p=q"};
    // A fresh record for each line keeps an earlier line's effect from hiding the failure.
    for (const wchar_t *line : bad) {
        info_init(&info);
        EXPECT_FALSE(ParseInfoLine(line, &info, 0, fake_folder)) << utf8(line);
        info_free(&info);
    }
}

// The file as bytes: its lines' limits and its encoding.
TEST(BrevantInfoFile, Text) {
    // "kakunin=" is 8 bytes, so 8 + 1015 = 1023 bytes, the longest line allowed. One more "k"
    // makes 1024, which fails whether CR LF or LF ends it. A lone CR cuts its line, so the unknown
    // key after it is never parsed, and a Ctrl-Z hides the rest in the same way. Strings with NULs
    // are built with their length so the NUL stays in.
    const std::string line1023 = "kakunin=" + std::string(1015, 'k');
    struct {
        const char *name;
        std::string bytes;
        bool ok;
        const wchar_t *id;  // what id holds afterwards, when it worked
    } cases[] = {
        {"plain", "; c\r\nid=A\r\ntarget=5\r\n", true, L"A"},
        {"LF only, last line without its end", "id=A\nid=B", true, L"B"},
        {"cut at the first CR", "id=A\rfrobnicate=1\r\n", true, L"A"},
        {"Ctrl-Z ends the text", "id=A\r\n\x1A" "frobnicate=1\r\n", true, L"A"},
        {"Japanese in the code page", "id=\x93\xFA\x96\x7B\r\n", true, L"日本"},
        {"1023 bytes", line1023 + "\r\nid=A\r\n", true, L"A"},
        {"1023 bytes at the end", "id=A\r\n" + line1023, true, L"A"},
        {"1024 bytes", line1023 + "k\r\nid=A\r\n", false, nullptr},
        {"1024 bytes with LF", line1023 + "k\nid=A\n", false, nullptr},
        {"2000 bytes at the end", "id=A\r\n" + std::string(2000, ';'), false, nullptr},
        {"NUL in a line", std::string("id=A\0frobnicate=1\r\n", 19), false, nullptr},
        {"NUL hiding a long line", std::string("; x\0", 4) + std::string(1100, 'x') + "\r\nid=A\r\n", false, nullptr},
        {"UTF-16 with its mark", std::string("\xFF\xFEi\0d\0=\0A\0\r\0\n\0", 14), false, nullptr},
        {"UTF-16 BE with its mark", std::string("\xFE\xFF\0i\0d\0=\0A", 10), false, nullptr},
        {"UTF-16 without a mark", std::string("i\0d\0=\0A\0", 8), false, nullptr},
        {"UTF-8 with its mark", "\xEF\xBB\xBFid=A\r\n", false, nullptr},
        {"a lead byte without its trail", "id=A\x81\r\n", false, nullptr},
        {"an unknown key", "id=A\r\nfrobnicate=1\r\n", false, nullptr},
        {"empty", "", true, nullptr},
    };
    // The empty text succeeds with no id set, so info.id stays null and compares as "(none)".
    for (const auto &c : cases) {
        install_info info;
        info_init(&info);
        EXPECT_EQ(ParseInfoText(c.bytes.data(), c.bytes.size(), &info, 0, fake_folder) != FALSE, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(std::wstring(info.id ? info.id : L"(none)"), c.id ? c.id : L"(none)") << c.name;
        }
        info_free(&info);
    }
    install_info info;
    info_init(&info);
    // A line of exactly 1023 bytes that ends the file without a line end still keeps all 1015
    // characters of its value.
    ASSERT_TRUE(ParseInfoText(line1023.data(), line1023.size(), &info, 0, fake_folder));
    EXPECT_EQ(std::wstring(info.kakunin), std::wstring(1015, L'k'));  // nothing lost at the limit
    info_free(&info);
}

// Where a path of the info file may lead.
TEST(BrevantPaths, StayInsideTheirFolder) {
    // A join that succeeds gives the folder, a backslash, and the relative path with "." and ".."
    // resolved, "/" turned into "\\", doubled and trailing backslashes dropped. Refused: climbing
    // above the folder, drive or root forms, UNC paths, a stream colon, names of only dots and
    // blanks, and anything resolving to the folder itself or to nothing.
    struct {
        const wchar_t *folder, *relative, *want;  // want null: refused
    } cases[] = {
        {L"C:\\L", L"data\\a.dat", L"C:\\L\\data\\a.dat"},
        {L"C:\\L", L"a\\..\\b", L"C:\\L\\b"},
        {L"C:\\L", L".\\a\\\\b\\", L"C:\\L\\a\\b"},
        {L"C:\\L", L"a/b", L"C:\\L\\a\\b"},
        {L"C:\\", L"x", L"C:\\x"},
        {L"C:\\L", L"..\\x", nullptr},
        {L"C:\\L", L"data\\..\\..\\x", nullptr},
        {L"C:\\L", L"../x", nullptr},
        {L"C:\\L", L"a/../../x", nullptr},
        {L"C:\\L", L"C:\\x", nullptr},
        {L"C:\\L", L"C:x", nullptr},
        {L"C:\\L", L"\\x", nullptr},
        {L"C:\\L", L"/x", nullptr},
        {L"C:\\L", L"\\\\server\\share\\x", nullptr},
        {L"C:\\L", L"a.txt:stream", nullptr},
        {L"C:\\L", L"...\\x", nullptr},
        {L"C:\\L", L".. \\x", nullptr},
        {L"C:\\L", L"a\\..", nullptr},
        {L"C:\\L", L".", nullptr},
        {L"C:\\L", L"", nullptr},
    };
    // out is compared even on refusal, since JoinInside leaves it empty then.
    for (const auto &c : cases) {
        wchar_t out[MAX_PATH];
        BOOL ok = JoinInside(c.folder, c.relative, out);
        EXPECT_EQ(ok != FALSE, c.want != nullptr) << utf8(c.relative);
        EXPECT_EQ(std::wstring(out), c.want ? c.want : L"") << utf8(c.relative);
    }
    wchar_t out[MAX_PATH];
    // 260 characters already exceed MAX_PATH before the folder is added.
    EXPECT_FALSE(JoinInside(L"C:\\L", std::wstring(260, L'a').c_str(), out));
    // The folder is matched without regard to case, and the result takes the folder's spelling
    // followed by the rest of the path. A ".." climbing out, a sibling sharing the folder's name
    // as a prefix, and the folder itself are all refused.
    EXPECT_TRUE(PathInsideFolder(L"C:\\Users\\Public\\Desktop", L"c:\\users\\public\\desktop\\Linora", out));
    EXPECT_STREQ(out, L"C:\\Users\\Public\\Desktop\\Linora");
    EXPECT_FALSE(PathInsideFolder(L"C:\\Users\\Public\\Desktop", L"C:\\Users\\Public\\Desktop\\..\\x", out));
    EXPECT_FALSE(PathInsideFolder(L"C:\\Users\\Public\\Desktop", L"C:\\Users\\Public\\Desktop2\\x", out));
    EXPECT_FALSE(PathInsideFolder(L"C:\\Users\\Public\\Desktop", L"C:\\Users\\Public\\Desktop", out));
}

TEST(BrevantTargets, VersionsAgainstTargets) {
    struct {
        double version;
        std::vector<const wchar_t *> targets;
        bool match;
    } cases[] = {
        {5.23, {L"-5.1"}, false}, {5.23, {L"-5.1", L"5.2"}, true}, {5.0, {L"-5.1"}, true},
        {4.99, {L"5.0-"}, false}, {5.0, {L"5.0-"}, true},          {7.5, {L""}, true},
        {5.99, {L"5"}, true},     {6.0, {L"5"}, false},             {5.3, {L"5.2"}, false},
        {5.29, {L"5.2"}, true},   {5.2, {L"5.20"}, true},           {5.21, {L"5.20"}, false},
        {5.0, {}, false},
    };
    for (const auto &c : cases) {
        list targets;
        list_init(&targets);
        // list_clear frees the items with text_free, so each target is added as text from
        // text_dup.
        for (const wchar_t *t : c.targets) list_append(&targets, text_dup(t));
        EXPECT_EQ(VersionMatchesTargets(c.version, &targets) != FALSE, c.match) << c.version;
        list_clear(&targets, text_free);
    }
}

TEST(BrevantPlaceholders, DestinationAndParameters) {
    struct {
        const wchar_t *text, *dst, *want;
    } replace[] = {{L"%DSTPATH%\\a.exe", L"C:\\L", L"C:\\L\\a.exe"},
                   {L"x%DSTPATH%y%DSTPATH%", L"D", L"xDyD"},
                   {L"%DSTPATH%", L"C:\\%DSTPATH%", L"C:\\%DSTPATH%"},
                   {L"%dstpath%", L"C:\\L", L"%dstpath%"}};
    for (const auto &c : replace) {
        wchar_t *got = ReplaceDstPath(c.text, c.dst);
        EXPECT_STREQ(got, c.want);
        std::free(got);
    }
    struct {
        // The words are joined by single blanks, and extra blanks are dropped. A quoted word keeps
        // its own quotes and, since it holds a blank, is wrapped in double quotes as well.
        const wchar_t *parameters, *dst, *want;
    } words[] = {{L"%DSTPATH%\\data", L"C:\\Program Files\\Linora", L"\"C:\\Program Files\\Linora\\data\""},
                 {L"%DSTPATH%\\data", L"C:\\Linora", L"C:\\Linora\\data"},
                 {L"  /a   /b ", L"C:\\L", L"/a /b"},
                 {L"'x y' \"p q\" z", L"C:\\L", L"\"'x y'\" \"\"p q\"\" z"},
                 {L"", L"C:\\L", L""}};
    for (const auto &c : words) {
        wchar_t out[520];
        ASSERT_TRUE(BuildParameterText(c.parameters, c.dst, out)) << utf8(c.parameters);
        EXPECT_EQ(std::wstring(out), c.want) << utf8(c.parameters);
    }
    // Words of 257 to 259 characters, which PathQuoteSpacesW leaves unquoted.
    const std::wstring spaced = L"C:\\Program Files\\Linora";
    // The 23-character folder plus the tail gives a word of exactly length characters: for 256,
    // the tail is a backslash and 232 "c". Every one of these lengths must come out quoted.
    for (size_t length : {256u, 257u, 258u, 259u}) {
        std::wstring tail = L"\\" + std::wstring(length - spaced.size() - 1, L'c');
        wchar_t out[520];
        ASSERT_TRUE(BuildParameterText((L"/x %DSTPATH%" + tail).c_str(), spaced.c_str(), out)) << length;
        EXPECT_EQ(std::wstring(out), L"/x \"" + spaced + tail + L"\"") << length;
    }
    wchar_t out[520];
    // A single 300-character word is too long. The whole text holds 519 characters, since out has
    // 520, so 259 + 1 + 259 = 519 just fits and " c" makes 521.
    EXPECT_FALSE(BuildParameterText(std::wstring(300, L'a').c_str(), L"C:\\L", out));
    // Two words of 259 characters do not fit the 519 of the whole text.
    std::wstring two = std::wstring(259, L'a') + L" " + std::wstring(259, L'b');
    EXPECT_TRUE(BuildParameterText(two.c_str(), L"C:\\L", out));
    EXPECT_FALSE(BuildParameterText((two + L" c").c_str(), L"C:\\L", out));

    // The post-processing program's command line: quoted whatever its length.
    wchar_t command[MAX_PATH + 2];
    // "C:\\Program Files\\" is 17 characters, so the program is 258 characters and 260 once
    // quoted, which with its NUL fits the MAX_PATH + 2 buffer.
    std::wstring program = L"C:\\Program Files\\" + std::wstring(258 - 17, L'p');
    ASSERT_EQ(program.size(), 258u);
    ASSERT_TRUE(QuoteSpaces(program.c_str(), command, MAX_PATH + 2));
    EXPECT_EQ(std::wstring(command), L"\"" + program + L"\"");
    ASSERT_TRUE(QuoteSpaces(L"C:\\Linora\\go.exe", command, MAX_PATH + 2));
    EXPECT_STREQ(command, L"C:\\Linora\\go.exe");
    // "\"a b\"" is 5 characters and needs 6 with its NUL, so a size of 5 fails.
    EXPECT_FALSE(QuoteSpaces(L"a b", command, 5));
}

TEST(BrevantRecords, InstalledAndUpdateLog) {
    struct {
        const wchar_t *value, *id, *want;
    } merge[] = {{L"A,B,A", L"C", L"A,B,C"}, {L"A,B,A", L"B", L"A,B"}, {L"", L"X", L"X"}, {L",,A,,", L"A", L"A"},
                 {L"a", L"A", L"a,A"}};
    for (const auto &c : merge) {
        wchar_t *got = MergeInstalled(c.value, c.id);
        EXPECT_STREQ(got, c.want);
        std::free(got);
    }
    // Only the date fields are set and used, written as eight digits. The comment splits at its
    // first "/" into two tab-separated fields. With no "/", the first field is empty, and a null
    // id leaves an empty id field.
    SYSTEMTIME day{};
    day.wYear = 2026;
    day.wMonth = 3;
    day.wDay = 7;
    wchar_t line[1024];
    ASSERT_TRUE(BuildUpdateLogLine(&day, L"PKG", L"時刻表/2026年版/追記", line));
    EXPECT_STREQ(line, L"20260307\tPKG\t時刻表\t2026年版/追記");
    ASSERT_TRUE(BuildUpdateLogLine(&day, L"PKG", L"コメント", line));
    EXPECT_STREQ(line, L"20260307\tPKG\t\tコメント");
    ASSERT_TRUE(BuildUpdateLogLine(&day, nullptr, L"a/b", line));
    EXPECT_STREQ(line, L"20260307\t\ta\tb");
}

// "INSTALLED" written into the settings file: only its own line changes.
TEST(BrevantRecords, SettingsFileEdits) {
    // Builds UTF-16 little-endian text with its byte-order mark, low byte first, one unit per
    // character.
    auto u16 = [](const std::wstring &s) {
        std::string out("\xFF\xFE", 2);
        for (wchar_t c : s) out += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        return out;
    };
    // value defaults to "A,B". The UTF-8 case writes "日本" and the code-page case a value the code
    // page cannot hold, which must be refused.
    struct {
        const char *name;
        std::string before, after;  // after empty: refused
        const wchar_t *value = L"A,B";
    } cases[] = {
        {"key replaced, the rest as it was",
         "; \x93\xFA\x96\x7B\r\n[Other]\r\nINSTALLED=x\r\n[ main ]\r\nk = v \r\n Installed = old \r\nlast=1\r\n",
         "; \x93\xFA\x96\x7B\r\n[Other]\r\nINSTALLED=x\r\n[ main ]\r\nk = v \r\n Installed =A,B\r\nlast=1\r\n"},
        {"LF only, no last line end", "[MAIN]\nINSTALLED=", "[MAIN]\nINSTALLED=A,B"},
        {"key added after the section's last line", "[MAIN]\r\nk=v\r\n\r\n[X]\r\ny=1\r\n",
         "[MAIN]\r\nk=v\r\nINSTALLED=A,B\r\n\r\n[X]\r\ny=1\r\n"},
        {"key added to a last line without its end", "[MAIN]\nk=v", "[MAIN]\nk=v\nINSTALLED=A,B\n"},
        {"section added", "[X]\r\ny=1", "[X]\r\ny=1\r\n[MAIN]\r\nINSTALLED=A,B\r\n"},
        {"new file", "", "[MAIN]\r\nINSTALLED=A,B\r\n"},
        // A trail byte of the code page that looks like "]" or "\\" decides nothing.
        {"code page text around it", "[\x83\x5D]\r\n[MAIN]\r\n\x83\x5C=\x83\x5C\r\nINSTALLED=1\r\n",
         "[\x83\x5D]\r\n[MAIN]\r\n\x83\x5C=\x83\x5C\r\nINSTALLED=A,B\r\n"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF[MAIN]\r\nINSTALLED=1\r\n", "\xEF\xBB\xBF[MAIN]\r\nINSTALLED=日本", L"日本"},
        {"UTF-16 with its mark", u16(L"[MAIN]\r\nINSTALLED=1\r\nz=\x65E5\r\n"), u16(L"[MAIN]\r\nINSTALLED=A,B\r\nz=\x65E5\r\n")},
        {"a value the code page cannot hold", "[MAIN]\r\nINSTALLED=1\r\n", "", L"\x00E9\x0100"},
        {"UTF-16 BE", std::string("\xFE\xFF\0[", 4), ""},
        // Found by fuzzing: the section added after an odd byte read back as nothing.
        {"UTF-16 of an odd length", u16(L"[X]\r\n") + "A", ""},
    };
    cases[7].after += "\r\n";
    // Each accepted edit is read back with ProfileGetValue, so the writer and reader must agree on
    // where the key lives. A refused edit returns null.
    for (const auto &c : cases) {
        size_t size = 0;
        char *got = ProfileSetValue(c.before.data(), c.before.size(), L"MAIN", L"INSTALLED", c.value, &size);
        if (c.after.empty()) {
            EXPECT_EQ(got, nullptr) << c.name;
        } else {
            ASSERT_NE(got, nullptr) << c.name;
            EXPECT_EQ(std::string(got, size), c.after) << c.name;
            wchar_t *read_back = ProfileGetValue(got, size, L"MAIN", L"INSTALLED");
            EXPECT_EQ(std::wstring(read_back ? read_back : L"(none)"), c.value) << c.name;
            std::free(read_back);
        }
        std::free(got);
    }
    // The reader trims blanks around the value and strips one pair of enclosing double quotes,
    // keeping the blanks inside them.
    const std::string quoted = "[MAIN]\r\nINSTALLED = \" A,B \" \r\n";
    wchar_t *value = ProfileGetValue(quoted.data(), quoted.size(), L"MAIN", L"INSTALLED");
    EXPECT_STREQ(value, L" A,B ");
    std::free(value);
    // 12 is the byte length of that literal, and a section without the key gives null.
    EXPECT_EQ(ProfileGetValue("[MAIN]\r\nX=1\r\n", 12, L"MAIN", L"INSTALLED"), nullptr);
}

// What the platform's profile reader finds after the edit is the value
// written, and every other key keeps its value.
TEST(BrevantRecords, TheReaderFindsWhatWasWritten) {
    struct {
        const char *name, *before;
    } cases[] = {
        {"a second section of the name", "[MAIN]\r\nk=1\r\n[X]\r\n[MAIN]\r\nINSTALLED=old\r\n"},
        // The reader ends a line at a lone CR as well.
        {"lone CRs", "[MAIN]\rINSTALLED=old\rk=1\r"},
        {"a lone CR before the key", "[MAIN]\r\nk=1\rINSTALLED=old\r\n"},
        // A header's name runs to its last "]"; without one the line is no header.
        {"a header with two ]", "[MAIN]]\r\nINSTALLED=old\r\n[MAIN]\r\nk=1\r\n"},
        {"a header without ]", "[MAIN\r\nINSTALLED=old\r\n[MAIN]\r\nk=1\r\n"},
        {"plain", "[MAIN]\r\nk=1\r\nINSTALLED=old\r\n"},
    };
    // The same VESTRA.INI is rewritten for each case, so each check reads only that case's edit.
    temp_folder dir;
    const std::wstring ini = dir / L"VESTRA.INI";
    for (const auto &c : cases) {
        size_t size = 0;
        char *got = ProfileSetValue(c.before, strlen(c.before), L"MAIN", L"INSTALLED", L"A,B", &size);
        ASSERT_NE(got, nullptr) << c.name;
        write_file(ini, std::string(got, size));
        std::free(got);
        wchar_t value[64];
        GetPrivateProfileStringW(L"MAIN", L"INSTALLED", L"", value, 64, ini.c_str());
        EXPECT_STREQ(value, L"A,B") << c.name;
        GetPrivateProfileStringW(L"MAIN", L"k", L"", value, 64, ini.c_str());
        EXPECT_STREQ(value, L"1") << c.name;
    }
}

// A settings file marked read-only is left as it is (Wine would let the
// move replace it; Windows and the profile functions refuse).
TEST(BrevantRecords, AReadOnlySettingsFileIsLeftAlone) {
    // SetInstalled must fail on the read-only file, leaving its bytes and attribute as they were
    // and no ".brevant-new" file behind. Once the attribute is cleared, the same call appends B.
    temp_folder dir;
    const std::wstring ini = dir / L"VESTRA.INI";
    write_file(ini, "[MAIN]\r\nINSTALLED=A\r\n");
    ASSERT_TRUE(SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(SetInstalled(dir.path().c_str(), L"B"));
    EXPECT_EQ(read_file(ini), "[MAIN]\r\nINSTALLED=A\r\n");
    EXPECT_TRUE(GetFileAttributesW(ini.c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(GetFileAttributesW((ini + L".brevant-new").c_str()), INVALID_FILE_ATTRIBUTES);
    SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(SetInstalled(dir.path().c_str(), L"B"));
    EXPECT_EQ(read_file(ini), "[MAIN]\r\nINSTALLED=A,B\r\n");
}

// Replacing the 12 MiB file with a 10 MiB one saves 2 MiB, and the new 1 MiB Brevant.exe costs 1
// MiB, so the need is -2 + 1 = -1 MiB.
TEST(BrevantSpace, ReplacingALargerFileCountsNegative) {
    temp_folder src, dst;
    CreateDirectoryW((src / L"data").c_str(), nullptr);
    CreateDirectoryW((dst / L"data").c_str(), nullptr);
    write_file(src / L"data\\big.dat", std::string(10 << 20, 'n'));
    write_file(dst / L"data\\big.dat", std::string(12 << 20, 'o'));
    write_file(src / L"Brevant.exe", std::string(1 << 20, 'b'));
    EXPECT_EQ(getNecessarySpaceDir(src.path().c_str(), dst.path().c_str()), -(1LL << 20));
    list destinations;
    list_init(&destinations);
    list_append(&destinations, text_dup(dst.path().c_str()));
    // Since the net need is negative, checkSpace accepts the destination.
    EXPECT_TRUE(checkSpace(&destinations, src.path().c_str()));
    list_clear(&destinations, text_free);
}

// Folders are made a level at a time through the handle of the one above:
// a link at a level is refused, never followed.
TEST(BrevantCreate, EachLevelThroughTheFolderAbove) {
    temp_folder dir, outside;
    const std::wstring top = dir.path();
    // The handle is the held top folder that Create works through, opened for listing and
    // traversal like the one resolved_inside holds.
    HANDLE held = CreateFileW(top.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    write_file(top + L"\\file", "x");
    // make_link may fail, for example without the privilege to make a link. The link cases are
    // then skipped rather than failed.
    const bool linked = make_link(top + L"\\linked", outside.path());
    struct {
        const wchar_t *path;
        bool made;
    } cases[] = {
        {L"\\a\\b\\c", true},
        {L"\\a\\b\\c", true},     // there already
        {L"\\A\\b\\d\\", true},  // another case, a trailing backslash
        {L"\\file", true},           // a file of that name counts as there, as it always did
        {L"\\file\\x", false},      // but blocks a path through it
        {L"\\linked\\made", false},
    };
    for (const auto &c : cases) {
        if (!linked && std::wstring(c.path).find(L"linked") != std::wstring::npos) continue;
        // The repeat and the upper-case "A" succeed against folders already there. A file in the
        // way blocks only a path that goes on through it, and the linked level is refused, so
        // nothing appears in outside.
        EXPECT_EQ(Create((top + c.path).c_str(), held, top.c_str()) != FALSE, c.made) << utf8(c.path);
    }
    EXPECT_TRUE(file_exists(top + L"\\a\\b\\c"));
    EXPECT_TRUE(file_exists(top + L"\\a\\b\\d"));
    EXPECT_FALSE(file_exists(outside / L"made"));
    // Without a held folder, Create refuses.
    EXPECT_FALSE(Create((top + L"\\x").c_str(), nullptr, top.c_str()));  // no folder checked
    // The handle and the link are released before the temporary folders go out of scope.
    CloseHandle(held);
    if (linked) remove_link(top + L"\\linked");
}

}  // namespace
