// The command line and the arguments of the elevated copy.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include "command_line_info.h"
#include "elevation_args.h"

namespace {

CMyCommandLineInfo parse(std::vector<std::wstring> args) {
    CMyCommandLineInfo info;
    ParseCommandLine(info, args);
    return info;
}

TEST(CommandLine, OptionsValuesAndModes) {
    CMyCommandLineInfo a = parse({L"/INI:.\\VESTRA.INI", L"-log:C:\\x y\\Q.LOG", L"/Title:リノラ", L"/opt:a",
                                  L"/OPT:b", L"/u3", L"/MODELESS", L"/Force", L"/erase", L"stray", L"/unknown",
                                  L"/ini"});
    EXPECT_EQ(a.m_strIniFile, L".\\VESTRA.INI");
    EXPECT_EQ(a.m_strLogFile, L"C:\\x y\\Q.LOG");
    EXPECT_EQ(a.m_strTitle, L"リノラ");
    EXPECT_EQ(a.m_strOptions, L" /a /b");
    EXPECT_TRUE(a.m_bU3 && a.m_bModeless && a.m_bForce && a.m_bErase);
    EXPECT_EQ(a.mode, 0);

    CMyCommandLineInfo none = parse({L"ini:x", L"setup"});  // no prefix: not options
    EXPECT_EQ(none.m_strIniFile, L"");
    EXPECT_EQ(none.mode, 0);

    struct {
        std::vector<std::wstring> args;
        int mode;
    } modes[] = {{{L"/setup"}, 5}, {{L"/CHECK"}, 3}, {{L"/rescue"}, 4}, {{L"/bus"}, 1}, {{L"/BusReinst"}, 2},
                 {{L"/check", L"/bus"}, 1}, {{L"/bus", L"/rescue", L"/setup"}, 5}, {{L"/busy"}, 0}};
    for (const auto &m : modes) EXPECT_EQ(parse(m.args).mode, m.mode) << m.args.size();
}

TEST(CommandLine, OwnerHandleValues) {
    struct {
        const wchar_t *value;
        ULONG_PTR handle;
    } cases[] = {{L"1234", 1234}, {L"0x4D2", 1234}, {L"0X4d2", 1234}, {L"12ab", 12}, {L"0x", 0},
                 {L"", 0},         {L"abc", 0},      {L"0x12zz", 0x12}, {L"00017", 17}};
    for (const auto &c : cases) {
        EXPECT_EQ(ParseOwnerValue(c.value), c.handle) << testing::PrintToString(std::wstring(c.value));
        EXPECT_EQ(reinterpret_cast<ULONG_PTR>(parse({std::wstring(L"/owner:") + c.value}).m_hOwner), c.handle);
    }
}

TEST(ElevatedCopy, ParametersRebuilt) {
    auto full = [](const std::wstring &p) { return L"C:\\Product Dir\\" + p; };
    struct {
        std::vector<std::wstring> args;
        const wchar_t *want;
    } cases[] = {
        {{}, L"/ERASE"},
        {{L"/INI:VESTRA.INI", L"/LOG:q.log"},
         L"\"/INI:C:\\Product Dir\\VESTRA.INI\" \"/LOG:C:\\Product Dir\\q.log\" /ERASE"},
        {{L"/ini:C:\\abs\\V.INI", L"/Log:\\\\server\\share\\q.log"}, L"/ini:C:\\abs\\V.INI /Log:\\\\server\\share\\q.log /ERASE"},
        {{L"/OWNER:0x1f", L"/rescue", L"/opt:-x"}, L"/OWNER:0x1f /rescue /opt:-x /ERASE"},
        // Quoted so that the copy reads one argument, not two.
        {{L"/title:My Planner"}, L"\"/title:My Planner\" /ERASE"},
        {{L"/inifile:rel"}, L"/inifile:rel /ERASE"},
    };
    for (const auto &c : cases) EXPECT_EQ(BuildElevatedParameters(c.args, full), c.want);
}

// The copy splits its command line by the platform's rules: every argument
// must come back as it was given, and "/ERASE" stays a word of its own.
TEST(ElevatedCopy, ArgumentsSurviveTheCopysParser) {
    auto full = [](const std::wstring &p) { return L"C:\\Product Dir\\" + p; };
    const std::vector<std::wstring> hostile[] = {
        {L"/title:Linora\\", L"/check"},                 // a title ending in a backslash
        {L"/title:ends in \\", L"/INI:V.INI"},            // ... and holding a blank
        {L"/title:say \"hi\"", L"/LOG:q.log"},           // embedded quotes
        {L"/title:\"", L"/opt:x"},                        // a lone quote
        {L"/title:a\\\\\"b", L"/rescue"},               // backslashes before a quote
        {L"/title:\\\\server\\", L"/title:tab\there"},  // leading backslashes, a tab
        {L"", L"/title:", L"/owner:0x1"},                  // empty arguments
        {L"/title:C:\\Program Files\\Linora\\"},
        {L"/INI:dir\\", L"/LOG:a\"b c"},
    };
    for (const auto &args : hostile) {
        std::wstring line = L"QUILLON.EXE " + BuildElevatedParameters(args, full);
        int count = 0;
        LPWSTR *parsed = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(parsed, nullptr);
        std::vector<std::wstring> got(parsed + 1, parsed + count);
        LocalFree(parsed);
        std::vector<std::wstring> want;
        for (const std::wstring &a : args) {
            bool path = a.rfind(L"/INI:", 0) == 0 || a.rfind(L"/LOG:", 0) == 0;
            want.push_back(path ? a.substr(0, 5) + full(a.substr(5)) : a);
        }
        want.push_back(L"/ERASE");
        EXPECT_EQ(got, want) << testing::PrintToString(line);
    }
}

// An elevated copy takes its settings and log only from its start folder.
TEST(ElevatedCopy, SettingsAndLogOnlyFromTheStartFolder) {
    const std::wstring folder = L"C:\\Program Files\\Linora";
    struct {
        const wchar_t *path;
        bool taken;
    } cases[] = {
        {L"C:\\Program Files\\Linora\\VESTRA.INI", true},
        {L"c:\\program files\\linora\\QUILLON.LOG", true},        // case aside
        {L"C:\\Program Files\\Linora\\data\\VESTRA.INI", false},  // a folder further down
        {L"C:\\Program Files\\Linora2\\VESTRA.INI", false},        // a folder that only begins alike
        {L"C:\\Program Files\\Linora-VESTRA.INI", false},           // a file beside it that begins alike
        {L"C:\\Program Files\\VESTRA.INI", false},
        {L"C:\\Users\\u\\x.ini", false},
        {L"C:\\Program Files\\Linora", false},                       // the folder itself
        {L"C:\\Program Files\\Linora\\", false},
        {L"C:\\Program Files\\Linora\\VESTRA.INI:stream", false},  // a stream of it
        {L"C:\\Program Files\\Linora\\*.INI", false},
        {L"C:\\Program Files\\Linora\\..", false},
        {L"C:\\Program Files\\Linora\\VESTRA.INI.", false},        // names the system trims
        {L"C:\\Program Files\\Linora\\VESTRA.INI ", false},
        {L"\\\\.\\C:\\Program Files\\Linora\\VESTRA.INI", false},
        {L"\\\\server\\share\\VESTRA.INI", false},
        {L"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(NamesFileInFolder(c.path, folder), c.taken) << testing::PrintToString(std::wstring(c.path));
    EXPECT_TRUE(NamesFileInFolder(L"C:\\Program Files\\Linora\\VESTRA.INI", folder + L"\\"));
    EXPECT_FALSE(NamesFileInFolder(L"\\VESTRA.INI", L""));
}

}  // namespace
