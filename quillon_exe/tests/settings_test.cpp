// Settings in the "ini:" file, the former proxy switch, and LAST_ACCESS.
#include <gtest/gtest.h>
#include <windows.h>

#include "last_access.h"
#include "settings.h"
#include "test_support.h"

namespace {

using namespace testing_support;

struct no_lookup : ProxyLookup {
    int calls = 0;
    void Decide(Setting &) override { ++calls; }
};

struct fixed_answer : ProxyLookup {
    SystemProxyAnswer answer;
    explicit fixed_answer(SystemProxyAnswer a) : answer(std::move(a)) {}
    void Decide(Setting &s) override { EvaluateProxyAnswer(answer, s); }
};

TEST(Settings, DefaultsWithoutTheSection) {
    temp_folder dir;
    write_file(dir / L"VESTRA.INI", "[MAIN]\r\nINSTALLED=A,B\r\n");
    CProfile profile(dir / L"VESTRA.INI");
    Setting s;
    s.proxyType = 9;
    no_lookup lookup;
    ReadSetting(profile, s, lookup, L"C:\\Product");
    EXPECT_EQ(s.proxyType, 1);
    EXPECT_EQ(s.proxyAddress, L"");
    EXPECT_EQ(s.proxyPort, 0);
    EXPECT_EQ(s.saveFiles, 0);
    EXPECT_EQ(s.saveFolder, L"C:\\Product\\DLFILE");
    EXPECT_EQ(lookup.calls, 0);
    EXPECT_EQ(profile.GetInt(keys::section, keys::first_info, 1), 1);
    EXPECT_EQ(profile.GetInt(keys::section, keys::last_access, 0), 0);
    // The stand-in folder is not written back.
    EXPECT_EQ(profile.GetString(keys::section, keys::save_folder, L"absent"), L"absent");
}

TEST(Settings, FormerProxySwitchIsConvertedOnce) {
    temp_folder dir;
    struct {
        const char *ini;
        SystemProxyAnswer system;
        int calls;
        int type;
    } cases[] = {
        {"USE_PROXY=0\r\nPROXY_PASS=secret\r\nPROXY_TYPE=2\r\n", {0, L"", L""}, 0, 0},
        {"USE_PROXY=1\r\nPROXY_PASS=secret\r\n", {0, L"", L""}, 1, 1},
        {"USE_PROXY=1\r\nPROXY_ADDR=PROXY.EXAMPLE\r\nPROXY_PORT=8080\r\n", {3, L"proxy.example:8080", L""}, 1, 1},
        {"USE_PROXY=1\r\nPROXY_ADDR=mine\r\nPROXY_PORT=1\r\n", {3, L"other:2", L""}, 1, 2},
        // A port beyond int is skipped, and the conversion still ends.
        {"USE_PROXY=1\r\nPROXY_ADDR=h\r\nPROXY_PORT=1\r\n", {3, L"h:99999999999", L""}, 1, 0},
    };
    for (const auto &c : cases) {
        std::wstring ini = dir / L"VESTRA.INI";
        write_file(ini, std::string("[QUILLON]\r\n") + c.ini);
        CProfile profile(ini);
        Setting s;
        fixed_answer lookup(c.system);
        struct counting : ProxyLookup {
            ProxyLookup &inner;
            int calls = 0;
            explicit counting(ProxyLookup &i) : inner(i) {}
            void Decide(Setting &s) override { ++calls, inner.Decide(s); }
        } counted(lookup);
        ReadSetting(profile, s, counted, dir.path());
        EXPECT_EQ(counted.calls, c.calls) << c.ini;
        EXPECT_EQ(s.proxyType, c.type) << c.ini;
        EXPECT_EQ(profile.GetInt(keys::section, keys::proxy_type, -5), c.type) << c.ini;
        EXPECT_EQ(profile.GetInt(keys::section, keys::use_proxy, -1), -1) << c.ini;
        EXPECT_EQ(profile.GetString(keys::section, keys::proxy_pass, L"gone"), L"gone") << c.ini;
        // A second read finds nothing to convert.
        ReadSetting(profile, s, counted, dir.path());
        EXPECT_EQ(counted.calls, c.calls) << c.ini;
    }
}

TEST(Settings, WrittenAndReadBack) {
    temp_folder dir;
    CProfile profile(dir / L"VESTRA.INI");
    Setting in;
    in.proxyType = 2;
    in.proxyAddress = L"proxy.local";
    in.proxyPort = 3128;
    in.saveFiles = 1;
    in.saveFolder = L"D:\\保存";
    WriteSetting(profile, in);
    Setting out;
    no_lookup lookup;
    ReadSetting(profile, out, lookup, L"C:\\x");
    EXPECT_EQ(out.proxyType, 2);
    EXPECT_EQ(out.proxyAddress, L"proxy.local");
    EXPECT_EQ(out.proxyPort, 3128);
    EXPECT_EQ(out.saveFiles, 1);
    EXPECT_EQ(out.saveFolder, L"D:\\保存");
}

TEST(ProxyAnswer, Evaluation) {
    struct {
        const char *name;
        unsigned access;
        const wchar_t *list;
        const wchar_t *address;
        int port;
        int want;
    } cases[] = {
        {"default proxy", 0, L"", L"x", 1, 1},
        {"no proxy", 1, L"", L"x", 1, 0},
        {"same host other case", 3, L"proxy.corp:8080", L"PROXY.CORP", 8080, 1},
        {"second entry matches", 3, L"a.example:1;b.example:2", L"b.example", 2, 1},
        {"no entry matches", 3, L"a.example:1;b.example:2", L"c.example", 3, 2},
        {"no entry matches, empty typed", 3, L"a.example:1;b.example:2", L"", 0, 2},
        {"scheme and trailing slash", 3, L"http://cache.example:3128/", L"cache.example", 3128, 1},
        {"unmatched entries skipped", 3, L"???;;", L"x", 1, 3},
        {"same host, other port", 3, L"proxy.corp:8080", L"proxy.corp", 3128, 2},
        {"per-scheme entry", 3, L"http=h.example:81;ftp=f.example:21", L"h.example", 81, 1},
        {"per-scheme entry, its own port", 3, L"http=h.example:81", L"h.example", 80, 2},
        {"other schemes skipped", 3, L"ftp=f.example:21;socks=s.example:1080", L"f.example", 21, 3},
        {"no port means 80", 3, L"bare.example", L"bare.example", 80, 1},
        {"no port is not any port", 3, L"bare.example", L"bare.example", 8080, 2},
        // A port beyond int is no port anyone typed: the entry is skipped.
        {"port outside int", 3, L"big.example:99999999999", L"big.example", 1, 3},
        {"port just beyond int", 3, L"big.example:2147483648", L"big.example", 0, 3},
        {"largest int port", 3, L"big.example:2147483647", L"big.example", 2147483647, 1},
        {"port outside int, then a match", 3, L"big.example:4294967297;ok.example:1", L"ok.example", 1, 1},
        // What the expression accepted: a failed "http://" falls back to a host "http".
        {"scheme without host", 3, L"http://:80", L"http", 80, 1},
        {"full-width digits are no port", 3, L"h.example:\xFF18\xFF10", L"h.example", 80, 1},
        {"line break after the host", 3, L"h.example:80\n", L"h.example", 80, 3},
    };
    for (const auto &c : cases) {
        Setting s;
        s.proxyType = 3;  // untouched when nothing decides
        s.proxyAddress = c.address;
        s.proxyPort = c.port;
        EvaluateProxyAnswer({c.access, c.list, L""}, s);
        EXPECT_EQ(s.proxyType, c.want) << c.name;
        EXPECT_EQ(s.proxyAddress, c.address) << c.name;
        EXPECT_EQ(s.proxyPort, c.port) << c.name;
    }
}

// Entries as long as a system proxy list may hold: matched without running
// out of stack, and read up to their end.
TEST(ProxyAnswer, LongEntries) {
    const std::wstring host(10000, L'a');
    struct {
        std::wstring list, address;
        int port, want;
    } cases[] = {
        {host + L":8080", host, 8080, 1},
        {L"http://" + host + L":1/" + std::wstring(10000, L'x'), host, 1, 1},
        {host + L":" + std::wstring(10000, L'9'), host, 1, 3},  // a port of 10,000 digits: skipped
        {std::wstring(10000, L'?'), L"x", 1, 3},
        {std::wstring(5000, L'a') + L";" + std::wstring(5000, L'b'), L"b", 80, 2},
    };
    for (const auto &c : cases) {
        Setting s;
        s.proxyType = 3;
        s.proxyAddress = c.address;
        s.proxyPort = c.port;
        EvaluateProxyAnswer({3, c.list, L""}, s);
        EXPECT_EQ(s.proxyType, c.want) << c.list.size();
    }
}

TEST(LastAccess, PackedMinuteRoundTrip) {
    std::time_t now = std::time(nullptr);
    std::tm local = *std::localtime(&now);
    int packed = PackLastAccess(local);
    EXPECT_EQ(packed & 0x3F, local.tm_min);
    EXPECT_EQ(packed >> 20, local.tm_year + 1900);
    std::optional<std::time_t> back = UnpackLastAccess(packed);
    ASSERT_TRUE(back.has_value());
    std::tm again = *std::localtime(&*back);
    EXPECT_EQ(again.tm_min, local.tm_min);
    EXPECT_EQ(again.tm_hour, local.tm_hour);
    EXPECT_EQ(again.tm_mday, local.tm_mday);
    EXPECT_EQ(again.tm_sec, 0);
    EXPECT_LE(now - *back, 60 + 3600);  // the same minute (give or take a summer hour)

    for (int bad : {0, 2026 << 20, (2026 << 20) | (13 << 16) | (1 << 11), (2026 << 20) | (1 << 16), 1969 << 20 | 1 << 16 | 1 << 11})
        EXPECT_FALSE(UnpackLastAccess(bad).has_value()) << bad;
}

}  // namespace
