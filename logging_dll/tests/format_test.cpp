// How a record becomes a line, and the names derived from a log's path.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <regex>
#include <vector>

#include "path_rules.h"
#include "record_format.h"
#include "rotation.h"

namespace {

using logging::record_variables;

record_variables sample(const char *severity, std::string_view message) {
    record_variables v;
    v.indent = "        ";
    v.pid = "1234";
    v.tid = "77";
    v.timestamp = "2025-04-01 09:30:15.042";
    v.severity = severity;
    v.message = message;
    return v;
}

struct line_case {
    const char *name;
    const char *format;
    const char *severity;  // null: undefined
    const char *message;
    const char *line;
    const char *indent = "        ";
};

class Line : public testing::TestWithParam<line_case> {};

// Each line twice: built from the template text, and as a stream builds it
// from its template taken apart once (into a line that held another).
TEST_P(Line, FirstOccurrenceOfEachVariableInOrder) {
    const line_case &c = GetParam();
    record_variables v = sample(c.severity, c.message);
    v.indent = c.indent;
    std::string line;
    logging::build_line(c.format, v, line);
    EXPECT_EQ(line, c.line);
    logging::line_template taken_apart;
    taken_apart.compile(c.format);
    EXPECT_TRUE(taken_apart.made_from(c.format));
    std::string again = "a former line\n";
    taken_apart.build(v, again);
    EXPECT_EQ(again, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Line,
    testing::Values(
        line_case{"default", logging::default_format, "info", "hello",
                  "[2025-04-01 09:30:15.042][info]\t        hello\n"},
        line_case{"no_variables", "fixed text", "info", "m", "fixed text\n"},
        line_case{"pid_twice", "${pid} ${pid}", "info", "m", "1234 ${pid}\n"},
        line_case{"undefined_severity_stays", "[${severity}] ${message}", nullptr, "m", "[${severity}] m\n"},
        line_case{"severity_in_message_kept", logging::default_format, "error", "a ${severity} b",
                  "[2025-04-01 09:30:15.042][error]\t        a ${severity} b\n"},
        // The message goes in before ${tid} is searched: the first ${tid}
        // in the line is now the message's.
        line_case{"later_variable_found_in_message", "${message} ${tid}", "info", "x${tid}", "x77 ${tid}\n"},
        // Without a severity the message comes last, after ${tid}.
        line_case{"no_severity_message_last", "${message} ${tid}", nullptr, "x${tid}", "x${tid} 77\n"},
        line_case{"all", "${pid}/${tid}/${severity}/${indent}|${timestamp}", "fatal", "",
                  "1234/77/fatal/        |2025-04-01 09:30:15.042\n"},
        line_case{"all_out_of_order", "${timestamp}${message}${tid}${severity}${pid}${indent}.", "debug", "m",
                  "2025-04-01 09:30:15.042m77debug1234        .\n"},
        line_case{"undefined_severity_among_others", "${tid} ${severity} ${message}", nullptr, "m",
                  "77 ${severity} m\n"},
        // An empty value joins the text around it: "$" and "{tid}" become a
        // ${tid} that the later search finds.
        line_case{"variable_made_by_an_empty_value", "$${indent}{tid}", "info", "m", "77\n", ""},
        line_case{"variable_made_by_the_message", "${message}{tid} ${tid}", "info", "x$", "x77 ${tid}\n"},
        line_case{"dollar_in_the_text", "cost $5 ${message}", "info", "m", "cost $5 m\n"}),
    [](const testing::TestParamInfo<line_case> &i) { return std::string(i.param.name); });

TEST(Severity, LowestOfTheSixBitsNamesIt) {
    EXPECT_STREQ(logging::severity_name(1), "trace");
    EXPECT_STREQ(logging::severity_name(6), "debug");
    EXPECT_STREQ(logging::severity_name(48), "error");
    EXPECT_STREQ(logging::severity_name(32), "fatal");
    EXPECT_EQ(logging::severity_name(64), nullptr);
    EXPECT_EQ(logging::severity_name(0), nullptr);
}

// A record at a known instant: the millisecond field is zero-padded, and
// the indent is level times size.
TEST(Variables, TimestampMillisecondsAndIndent) {
    std::tm t{};
    t.tm_year = 125;
    t.tm_mon = 3;
    t.tm_mday = 1;
    t.tm_hour = 9;
    t.tm_min = 30;
    t.tm_sec = 15;
    EXPECT_EQ(logging::format_timestamp(t, 42), "2025-04-01 09:30:15.042");

    logging::variable_builder builder;
    record_variables v;
    logging::log_record r;
    r.time = 1743500000LL * 10000000 + 5 * 10000;  // 5 ms after a full second
    r.indent_level = 2;
    r.indent_size = 4;
    r.process_id = 0xFFFFFFFFull;
    r.severity = 4;
    builder.build(r, v);
    EXPECT_EQ(v.timestamp.substr(v.timestamp.size() - 4), ".005");
    EXPECT_EQ(v.indent, std::string(8, ' '));
    EXPECT_EQ(v.pid, "4294967295");

    r.time = 1743500000LL * 10000000 + 999 * 10000 + 9999;  // 999.9999 ms: truncated, not rounded
    builder.build(r, v);
    EXPECT_EQ(v.timestamp.substr(v.timestamp.size() - 4), ".999");
    EXPECT_EQ(v.timestamp.size(), 23u);

    for (auto [level, size] : {std::pair<int, int>{0, 4}, {3, 0}}) {
        r.indent_level = static_cast<std::int16_t>(level);
        r.indent_size = static_cast<std::int16_t>(size);
        builder.build(r, v);
        EXPECT_EQ(v.indent, "");
    }
}

// A time the calendar cannot show (before 1970, the clock set back that
// far, or past the year 3000) still gives the timestamp's shape.
TEST(Variables, TimestampOutsideTheCalendarKeepsItsShape) {
    struct {
        std::int64_t time;
        const char *milliseconds;
    } cases[] = {
        {-1, ".999"}, {-10000, ".999"}, {-10000000, ".000"}, {-9990000, ".001"}, {INT64_MIN, ".522"},
        {INT64_MAX, ".477"},
    };
    const std::regex shape("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}");
    for (const auto &c : cases) {
        logging::variable_builder builder;
        record_variables v;
        logging::log_record r;
        r.time = c.time;
        builder.build(r, v);
        EXPECT_TRUE(std::regex_match(v.timestamp, shape)) << c.time << ": " << v.timestamp;
        EXPECT_EQ(v.timestamp.substr(v.timestamp.size() - 4), c.milliseconds) << c.time;
    }
}

TEST(Paths, MutexNameFromTheAbsolutePath) {
    EXPECT_EQ(logging::mutex_name("C:\\Data\\log\\QUILLON.LOG"), "LGNC:_DATA_LOG_QUILLON.LOG");
    EXPECT_EQ(logging::mutex_name("c:\\a b\\x-1.log"), "LGNC:_A B_X-1.LOG");
    // CP932: the trail byte 0x5C of U+8868 becomes "_", bytes above 0x7F stay.
    EXPECT_EQ(logging::mutex_name("C:\\\x95\x5C\\q.log"), "LGNC:_\x95__Q.LOG");
}

TEST(Paths, StemAndExtension) {
    struct {
        const wchar_t *name, *stem, *extension;
    } cases[] = {
        {L"QUILLON.LOG", L"QUILLON", L".LOG"}, {L"a.b.c", L"a.b", L".c"},   {L".profile", L".profile", L""},
        {L".", L".", L""},                     {L"..", L"..", L""},          {L"log", L"log", L""},
        {L"x.log:ads", L"x", L".log"},         {L"x:ads.txt", L"x", L""},    {L"end.", L"end", L"."},
    };
    for (const auto &c : cases) {
        logging::name_parts p = logging::split_file_name(c.name);
        EXPECT_EQ(p.stem, c.stem) << testing::PrintToString(std::wstring(c.name));
        EXPECT_EQ(p.extension, c.extension) << testing::PrintToString(std::wstring(c.name));
    }
}

TEST(Rotation, PatternEscapesTheSpecialCharacters) {
    EXPECT_EQ(logging::rotation_pattern(L"QUILLON", L".LOG"), L"QUILLON-(\\d+)\\.LOG");
    EXPECT_EQ(logging::rotation_pattern(L"a(1)+[x]{y}^$", L""), L"a\\(1\\)\\+\\[x\\]\\{y\\}\\^\\$-(\\d+)");
}

TEST(Rotation, PlanTrimsThenShiftsFromTheOldest) {
    logging::rotation_plan p = logging::plan_rotation(
        L"Q.LOG", {L".", L"..", L"Q-3.LOG", L"Q-1.LOG", L"Q-2.LOG", L"other.txt", L"Q-x.LOG", L"Q-1.LOG.bak"}, 3);
    EXPECT_EQ(p.deletes, (std::vector<std::wstring>{L"Q-3.LOG"}));
    using copy = std::pair<std::wstring, std::wstring>;
    EXPECT_EQ(p.copies, (std::vector<copy>{{L"Q-2.LOG", L"Q-3.LOG"}, {L"Q-1.LOG", L"Q-2.LOG"}, {L"Q.LOG", L"Q-1.LOG"}}));

    // A count of 2^32 or more never deletes.
    p = logging::plan_rotation(L"Q.LOG", {L"Q-1.LOG", L"Q-2.LOG"}, 1ull << 32);
    EXPECT_TRUE(p.deletes.empty());
    EXPECT_EQ(p.copies.size(), 3u);

    // Count 0 deletes the whole series, the log file included, and copies nothing.
    p = logging::plan_rotation(L"Q.LOG", {L"Q-1.LOG"}, 0);
    EXPECT_EQ(p.deletes, (std::vector<std::wstring>{L"Q-1.LOG", L"Q.LOG"}));
    EXPECT_TRUE(p.copies.empty());

    // A number past 32 bits is not of the series (rather than failing every rotation).
    p = logging::plan_rotation(L"Q.LOG", {L"Q-99999999999.LOG", L"Q-4294967295.LOG"}, 5);
    ASSERT_EQ(p.copies.size(), 2u);
    EXPECT_EQ(p.copies.front().first, L"Q-4294967295.LOG");
}

TEST(Rotation, SeriesNumbers) {
    struct {
        const wchar_t *name;
        long long number;  // -1: not of the series
    } cases[] = {
        {L"Q-1.LOG", 1},           {L"Q-007.LOG", 7},       {L"Q-4294967295.LOG", 4294967295},
        {L"Q-4294967296.LOG", -1}, {L"Q-.LOG", -1},         {L"Q-\uff11.LOG", -1},
        {L"Q-\u0661.LOG", -1},     {L"Q-+1.LOG", -1},       {L"Q-1.log", -1},
        {L"q-1.LOG", -1},          {L"Q-1.LOG.bak", -1},    {L"Q1.LOG", -1},
        {L"Q-1-2.LOG", -1},        {L"Q-1 .LOG", -1},       {L"Q.LOG", -1},
    };
    for (const auto &c : cases) {
        auto n = logging::series_number(c.name, L"Q", L".LOG");
        EXPECT_EQ(n ? static_cast<long long>(*n) : -1, c.number) << testing::PrintToString(std::wstring(c.name));
    }
}

TEST(Rotation, PlanNeverOverwritesAFileBeforeItMoved) {
    using copy = std::pair<std::wstring, std::wstring>;
    struct {
        const char *name;
        std::vector<std::wstring> listing;
        std::uint64_t count;
        std::vector<copy> copies;
    } cases[] = {
        {"gap below", {L"Q-3.LOG", L"Q-4.LOG"}, 3,
         {{L"Q-3.LOG", L"Q-2.LOG"}, {L"Q-4.LOG", L"Q-3.LOG"}, {L"Q.LOG", L"Q-1.LOG"}}},
        {"gap above", {L"Q-1.LOG", L"Q-5.LOG"}, 3,
         {{L"Q-5.LOG", L"Q-3.LOG"}, {L"Q-1.LOG", L"Q-2.LOG"}, {L"Q.LOG", L"Q-1.LOG"}}},
        // -2 already holds its place: it is not copied onto itself.
        {"in place", {L"Q-2.LOG", L"Q-7.LOG"}, 5,
         {{L"Q-7.LOG", L"Q-3.LOG"}, {L"Q.LOG", L"Q-1.LOG"}}},
        {"leading zeros", {L"Q-01.LOG", L"Q-2.LOG"}, 5,
         {{L"Q-2.LOG", L"Q-3.LOG"}, {L"Q-01.LOG", L"Q-2.LOG"}, {L"Q.LOG", L"Q-1.LOG"}}},
    };
    for (const auto &c : cases) {
        logging::rotation_plan p = logging::plan_rotation(L"Q.LOG", c.listing, c.count);
        EXPECT_EQ(p.copies, c.copies) << c.name;
        // Replayed: every copy's source still holds its own original contents.
        std::map<std::wstring, std::wstring> held;
        for (const auto &n : c.listing) held[n] = n;
        held[L"Q.LOG"] = L"Q.LOG";
        for (const auto &[from, to] : p.copies) {
            EXPECT_EQ(held[from], from) << c.name << ": " << testing::PrintToString(from) << " overwritten first";
            held[to] = held[from];
        }
    }
}

}  // namespace
