// Settings in the "ini:" file, the former proxy switch, and LAST_ACCESS.
#include <gtest/gtest.h>
#include <windows.h>

#include "last_access.h"
#include "settings.h"
#include "test_support.h"

namespace {

using namespace testing_support;

// Stands in for the system proxy lookup where a test expects none to happen. It only counts how
// often ReadSetting asks it to decide, and it leaves the setting as it was.
struct no_lookup : ProxyLookup {
    int calls = 0;
    void Decide(Setting &) override { ++calls; }
};

// Feeds one fixed system answer to EvaluateProxyAnswer, so the type a conversion settles on
// depends only on that answer and on the setting's own address and port.
struct fixed_answer : ProxyLookup {
    SystemProxyAnswer answer;
    explicit fixed_answer(SystemProxyAnswer a) : answer(std::move(a)) {}
    void Decide(Setting &s) override { EvaluateProxyAnswer(answer, s); }
};

// A file with only a MAIN section. ReadSetting replaces the preset type 9 with 1 and leaves
// address, port and saveFiles at zero. It builds the save folder from the product folder, here
// C:\Product plus \DLFILE, without asking the lookup.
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
    // Read with defaults 1 and 0, so these pass whether the keys are absent or hold those values.
    EXPECT_EQ(profile.GetInt(keys::section, keys::first_info, 1), 1);
    EXPECT_EQ(profile.GetInt(keys::section, keys::last_access, 0), 0);
    // The stand-in folder is not written back.
    EXPECT_EQ(profile.GetString(keys::section, keys::save_folder, L"absent"), L"absent");
}

// USE_PROXY=0 gives type 0 even beside a stored PROXY_TYPE=2, and no lookup runs. USE_PROXY=1 asks
// the lookup once. An answer of access 0 gives 1, a list naming the typed host and port gives 1,
// and one naming another gives 2. A list with no usable entry leaves the fresh Setting's type,
// expected here as 0.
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
        // Each case rewrites the same file and opens a fresh profile, so no key of an earlier case
        // carries over.
        std::wstring ini = dir / L"VESTRA.INI";
        write_file(ini, std::string("[QUILLON]\r\n") + c.ini);
        CProfile profile(ini);
        Setting s;
        fixed_answer lookup(c.system);
        struct counting : ProxyLookup {
            ProxyLookup &inner;
            int calls = 0;
            explicit counting(ProxyLookup &i) : inner(i) {}
            // The comma operator counts first, then hands the setting to the wrapped lookup.
            void Decide(Setting &s) override { ++calls, inner.Decide(s); }
        } counted(lookup);
        ReadSetting(profile, s, counted, dir.path());
        EXPECT_EQ(counted.calls, c.calls) << c.ini;
        EXPECT_EQ(s.proxyType, c.type) << c.ini;
        // The decided type is written back, and USE_PROXY and PROXY_PASS are both gone from the
        // file after the first read.
        EXPECT_EQ(profile.GetInt(keys::section, keys::proxy_type, -5), c.type) << c.ini;
        EXPECT_EQ(profile.GetInt(keys::section, keys::use_proxy, -1), -1) << c.ini;
        EXPECT_EQ(profile.GetString(keys::section, keys::proxy_pass, L"gone"), L"gone") << c.ini;
        // A second read finds nothing to convert.
        ReadSetting(profile, s, counted, dir.path());
        // The count stays where the first read left it: with USE_PROXY removed, the second read
        // has nothing to hand the lookup.
        EXPECT_EQ(counted.calls, c.calls) << c.ini;
    }
}

// Every Setting field survives WriteSetting followed by ReadSetting, including a folder outside
// ASCII. The stored folder wins over the one derived from C:\x.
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

// Access 0 gives type 1 and access 1 gives type 0. With access 3 the list is searched: a matching
// entry gives 1, entries that all differ give 2, and a list with no usable entry leaves the preset
// 3. Hosts match without case, ports must agree, and an entry without a port counts as 80.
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
        // Only the type may change: the typed address and port stay as they were in each case.
        EXPECT_EQ(s.proxyAddress, c.address) << c.name;
        EXPECT_EQ(s.proxyPort, c.port) << c.name;
    }
}

// Entries as long as a system proxy list may hold: matched without running
// out of stack, and read up to their end.
TEST(ProxyAnswer, LongEntries) {
    // Each case holds an entry of about 10,000 characters. The last splits two 5000-character
    // hosts at the semicolon, so neither equals the single "b" and the result is 2.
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

// Year sits from bit 20, month from 16, day from 11, hour from 6, and minute in the low six bits.
// For the fields {2047, 12, 31, 23, 59} that is 0x7FF00000 + 0xC0000 + 0xF800 + 0x5C0 + 0x3B =
// 0x7FFCFDFB.
TEST(LastAccess, LayoutOfTheBits) {
    // 2026-02-28 13:45, packed by hand: year << 20 | month << 16 | day << 11 | hour << 6 | minute.
    const int by_hand = 2124414976 + 131072 + 57344 + 832 + 45;
    // Guards the hand sum itself before it serves as the expected packing.
    EXPECT_EQ(by_hand, 2124604269);
    EXPECT_EQ(PackLastAccess({2026, 2, 28, 13, 45}), by_hand);
    EXPECT_EQ(UnpackLastAccess(by_hand), (LocalMinute{2026, 2, 28, 13, 45}));
    // Each field in its own bits: the last minute of a year, the first of one.
    EXPECT_EQ(PackLastAccess({2047, 12, 31, 23, 59}), 0x7FFCFDFB);
    EXPECT_EQ(PackLastAccess({1970, 1, 1, 0, 0}), 0x7B210800);
}

// PackLastAccess packs whatever it is given, and existence is checked on the way back. A field
// outside its range, a leap day in a non-leap year, or a year before 1970 unpacks to nothing.
TEST(LastAccess, DatesThatDoNotExistAreRejected) {
    struct {
        LocalMinute t;
        bool exists;
    } cases[] = {
        {{2026, 2, 31, 10, 0}, false},  // 31 February, once read as 3 March
        {{2026, 2, 29, 10, 0}, false},  {{2028, 2, 29, 10, 0}, true},  {{2100, 2, 29, 0, 0}, false},
        {{2000, 2, 29, 0, 0}, true},    {{2026, 4, 31, 0, 0}, false},  {{2026, 12, 31, 23, 59}, true},
        {{2026, 1, 0, 0, 0}, false},    {{2026, 0, 1, 0, 0}, false},   {{2026, 13, 1, 0, 0}, false},
        {{2026, 1, 1, 24, 0}, false},   {{2026, 1, 1, 0, 60}, false},  {{2026, 1, 1, 0, 63}, false},
        {{1969, 12, 31, 23, 59}, false}, {{1970, 1, 1, 0, 0}, true},  {{0, 0, 0, 0, 0}, false},
    };
    for (const auto &c : cases) {
        int packed = PackLastAccess(c.t);
        EXPECT_EQ(UnpackLastAccess(packed).has_value(), c.exists) << packed;
        // SecondsSinceLastAccess refuses exactly the same values, so a stored minute that cannot
        // exist never yields an age.
        EXPECT_EQ(SecondsSinceLastAccess(packed).has_value(), c.exists) << packed;
        if (c.exists) {
            EXPECT_EQ(*UnpackLastAccess(packed), c.t);
        }
    }
}

// What a check writes, the next check reads as the same minute, whatever
// zone the C runtime was told about.
TEST(LastAccess, ThePlatformsLocalTimeNotTheRuntimes) {
    // Setting TZ and calling _tzset moves the C runtime's idea of local time. Packing the current
    // minute and measuring from it must still give between 0 and 61 seconds, the gap coming from
    // the dropped seconds.
    for (const wchar_t *zone : {L"TZ=XYZ-5", L"TZ=XYZ+7", L"TZ="}) {
        _wputenv(zone);
        _tzset();
        std::optional<double> since = SecondsSinceLastAccess(PackLastAccess(CurrentLocalMinute()));
        ASSERT_TRUE(since.has_value());
        EXPECT_GE(*since, 0) << utf8(zone);
        EXPECT_LT(*since, 61) << utf8(zone);
    }
    // Six hours and a minute ago is more than six hours.
    SYSTEMTIME now;
    // Builds a time six hours and one minute back. Local time becomes a FILETIME, loses (21600 +
    // 60) seconds in 100-nanosecond units, that is 216,600,000,000, and turns back into a
    // SYSTEMTIME.
    GetLocalTime(&now);
    FILETIME f;
    SystemTimeToFileTime(&now, &f);
    // The FILETIME halves are copied into a ULARGE_INTEGER so the subtraction works on one 64-bit
    // value.
    ULARGE_INTEGER t{{f.dwLowDateTime, f.dwHighDateTime}};
    t.QuadPart -= (6 * 3600ull + 60) * 10000000ull;
    f = {t.LowPart, t.HighPart};
    SYSTEMTIME earlier;
    FileTimeToSystemTime(&f, &earlier);
    std::optional<double> since =
        SecondsSinceLastAccess(PackLastAccess({earlier.wYear, earlier.wMonth, earlier.wDay, earlier.wHour, earlier.wMinute}));
    ASSERT_TRUE(since.has_value());
    // Dropping the seconds makes the stored minute up to 59 seconds older, so the age lies from
    // 21660 up to just under 21721 seconds.
    EXPECT_GE(*since, 6 * 3600 + 60);
    EXPECT_LT(*since, 6 * 3600 + 121);
}

}  // namespace
