// The installer's rules: command line, info file lines, folder tokens,
// targets, placeholders, parameter words, INSTALLED and update.log lines.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "rules.h"
#include "steps.h"
#include "test_support.h"

namespace {

using namespace testing_support;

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
    for (const auto &c : cases) {
        unsigned flags = 0;
        wchar_t dst[MAX_PATH] = L"";
        ParseCommandLine(c.line, &flags, dst);
        EXPECT_EQ(flags, c.flags) << utf8(c.line);
        EXPECT_EQ(std::wstring(dst), c.dst) << utf8(c.line);
    }
    unsigned flags = 0;
    wchar_t dst[MAX_PATH] = L"";
    ParseCommandLine((L"C:\\kept " + std::wstring(300, L'x')).c_str(), &flags, dst);
    EXPECT_EQ(std::wstring(dst), L"C:\\kept");  // a token over 255 characters is ignored
}

BOOL fake_folder(const GUID *id, wchar_t (&path)[MAX_PATH]) {
    const wchar_t *name = IsEqualGUID(*id, FOLDERID_PublicDesktop) ? L"C:\\Public\\Desktop"
                          : IsEqualGUID(*id, FOLDERID_Desktop)     ? L"C:\\Me\\Desktop"
                          : IsEqualGUID(*id, FOLDERID_CommonPrograms) ? L"C:\\All\\Programs"
                          : IsEqualGUID(*id, FOLDERID_Programs)    ? L"C:\\Me\\Programs"
                                                                   : L"C:\\Program Files";
    wcscpy(path, name);
    return TRUE;
}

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
    for (const auto &c : cases) {
        wchar_t out[MAX_PATH] = L"";
        BOOL ok = ChangeCompletePath(c.value, c.user, fake_folder, out);
        EXPECT_EQ(ok != FALSE, c.want != nullptr) << utf8(c.value);
        if (c.want) {
            EXPECT_EQ(std::wstring(out), c.want) << utf8(c.value);
        }
    }
}

TEST(BrevantInfoFile, Lines) {
    install_info info;
    info_init(&info);
    const wchar_t *good[] = {
        L"; a comment", L"", L"id=first", L"ID=PKG1", L"kakunin=一行目#二行目", L"target=-5.1;5.2", L"target=",
        L"install=%PROGRAM_FILES%\\Linora\\", L"install=C:\\not\\a\\token", L"success=完了#です", L"post=%DESKTOP%\\go.exe",
        L"copy=data\\a.dat", L"Remove=old.dll", L"exe=setup.exe,/q %DSTPATH%", L"exenec=tool.exe",
        L"shortcut=%STARTMENU%\\Linora,linora.exe", L"log=時刻表/12月", L"create=data", L"key=a=b",
    };
    for (const wchar_t *line : good) EXPECT_TRUE(ParseInfoLine(line, &info, 0, fake_folder)) << utf8(line);
    EXPECT_STREQ(info.id, L"PKG1");
    EXPECT_STREQ(info.kakunin, L"一行目\r\n二行目");
    EXPECT_STREQ(info.success, L"完了\r\nです");
    EXPECT_STREQ(info.install, L"C:\\Program Files\\Linora");  // the unresolvable one left it as it was
    EXPECT_STREQ(info.post, L"C:\\Public\\Desktop\\go.exe");
    ASSERT_EQ(info.targets.count, 3u);
    EXPECT_STREQ((const wchar_t *)info.targets.tail->item, L"");  // "target=" adds one empty target
    ASSERT_EQ(info.operations.count, 7u);
    struct {
        int type;
        const wchar_t *arg, *extra;
    } want[] = {{OP_COPY, L"data\\a.dat", nullptr},
                {OP_REMOVE, L"old.dll", nullptr},
                {OP_EXE, L"setup.exe", L"/q %DSTPATH%"},
                {OP_EXE_NO_EXIT_CODE, L"tool.exe", L""},
                {OP_SHORTCUT, L"linora.exe", L"C:\\All\\Programs\\Linora"},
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
    info_free(&info);

    const wchar_t *bad[] = {L"unknown=1", L"exex=a,b", L"exe2=a", L"shortcut=%DESKTOP%\\x", L"shortcut=a,b,c",
                            L"shortcut=C:\\plain,x.exe", L"target=1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17",
                            L"a=b=c=d=e=f=g=h=i=j=k=l=m=n=o=p=q"};
    for (const wchar_t *line : bad) {
        info_init(&info);
        EXPECT_FALSE(ParseInfoLine(line, &info, 0, fake_folder)) << utf8(line);
        info_free(&info);
    }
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
    wchar_t out[520];
    EXPECT_FALSE(BuildParameterText(std::wstring(300, L'a').c_str(), L"C:\\L", out));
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
    EXPECT_TRUE(checkSpace(&destinations, src.path().c_str()));
    list_clear(&destinations, text_free);
}

}  // namespace
