// Size rotation of a file stream on real files, one table of folders
// before and after.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>

#include "logging.h"
#include "test_support.h"

namespace {

using namespace testing_support;
using files = std::map<std::wstring, std::string>;

// One row of the table. Only the names in after are checked, so a file named in neither map is not
// looked at.
struct rotation_case {
    const char *name;
    files before;
    // In bytes, tested against the log's size before the write: 1000 bytes at size 1000 rotates,
    // while 999 bytes appends and grows to 1004.
    std::uint64_t size;
    // How many old files the series keeps: with 3, the log becomes -1, the old -1 and -2 become -2
    // and -3, and the old -3 is dropped.
    std::uint64_t count;
    bool count_first;  // set the count before the size (the size setter may raise it)
    files after;       // a missing name must not exist; "" in after: the file is absent
};

// k1000 is exactly at the 1000-byte size used below, k999 one byte under it.
const std::string k1000(1000, 'L'), k999(999, 'L');

class Rotation : public testing::TestWithParam<rotation_case> {};

TEST_P(Rotation, ShiftsTheSeries) {
    const rotation_case &c = GetParam();
    temp_folder dir;
    for (const auto &[name, content] : c.before) write_file(dir / name, content);

    logcoreheader *core = nullptr;
    logstreamheader *s = nullptr;
    ASSERT_EQ(logging_initialize(&core), 0);
    // Append flag 1 keeps the log's content, as below_the_size_appends shows with k999 kept in
    // front of the new line.
    ASSERT_EQ(logging_create_file_stream(ansi(dir / L"QUILLON.LOG").c_str(), 1, &s), 0);
    // With only the message in the format, every record is exactly its text and CR LF, so "new"
    // gives the 5 bytes "new\r\n".
    logging_set_format(s, "${message}");
    // The order matters: a count of 0 set before the size keeps one old file, set after it keeps
    // none, as the two count_0 rows show.
    if (c.count_first) logging_set_rotation_count(s, c.count);
    logging_set_rotation_by_size(s, c.size);
    if (!c.count_first) logging_set_rotation_count(s, c.count);
    ASSERT_GE(logging_attach_stream(core, s), 0);
    // One record; the rotation is decided when it is written, and the files are checked only after
    // terminate has returned.
    ASSERT_EQ(logging_info(core, "new"), 0);
    logging_terminate(core);

    for (const auto &[name, content] : c.after) {
        // An empty expected content means the file must be absent.
        if (content.empty())
            EXPECT_FALSE(file_exists(dir / name)) << utf8(name);
        else
            EXPECT_EQ(read_file(dir / name), content) << utf8(name);
    }
}

// Old files are ranked by number and take the consecutive names from -2 up, behind the log's new
// -1, and those past the count are dropped. A file whose old name no other file takes stays as it
// was: -5 in gap_in_the_series, -4 in gap_below_the_series. Names outside the series (other case,
// more than 32 bits, non-ASCII digits) are left alone. With no log yet, nothing rotates.
INSTANTIATE_TEST_SUITE_P(
    Series, Rotation,
    testing::Values(
        rotation_case{"two_old_files_shift",
                      {{L"QUILLON.LOG", k1000}, {L"QUILLON-1.LOG", "one"}, {L"QUILLON-2.LOG", "two"}},
                      1000, 3, true,
                      {{L"QUILLON.LOG", "new\r\n"}, {L"QUILLON-1.LOG", k1000}, {L"QUILLON-2.LOG", "one"},
                       {L"QUILLON-3.LOG", "two"}}},
        rotation_case{"oldest_beyond_the_count_goes",
                      {{L"QUILLON.LOG", k1000}, {L"QUILLON-1.LOG", "one"}, {L"QUILLON-2.LOG", "two"},
                       {L"QUILLON-3.LOG", "three"}},
                      1000, 3, true,
                      {{L"QUILLON.LOG", "new\r\n"}, {L"QUILLON-1.LOG", k1000}, {L"QUILLON-2.LOG", "one"},
                       {L"QUILLON-3.LOG", "two"}, {L"QUILLON-4.LOG", ""}}},
        rotation_case{"below_the_size_appends",
                      {{L"QUILLON.LOG", k999}, {L"QUILLON-1.LOG", "one"}},
                      1000, 3, true,
                      {{L"QUILLON.LOG", k999 + "new\r\n"}, {L"QUILLON-1.LOG", "one"}, {L"QUILLON-2.LOG", ""}}},
        rotation_case{"gap_in_the_series",
                      {{L"QUILLON.LOG", k1000}, {L"QUILLON-1.LOG", "one"}, {L"QUILLON-5.LOG", "five"}},
                      1000, 3, true,
                      {{L"QUILLON.LOG", "new\r\n"}, {L"QUILLON-1.LOG", k1000}, {L"QUILLON-2.LOG", "one"},
                       {L"QUILLON-3.LOG", "five"}, {L"QUILLON-5.LOG", "five"}}},
        // The series is case-sensitive: were quillon-2.log of it, a count of 1 would delete it.
        rotation_case{"other_letter_case_is_not_of_the_series",
                      {{L"QUILLON.LOG", k1000}, {L"quillon-2.log", "lower"}},
                      1000, 1, true,
                      {{L"QUILLON.LOG", "new\r\n"}, {L"QUILLON-1.LOG", k1000}, {L"quillon-2.log", "lower"}}},
        rotation_case{"count_0_before_the_size_keeps_one",
                      {{L"QUILLON.LOG", k1000}},
                      1000, 0, true,
                      {{L"QUILLON.LOG", "new\r\n"}, {L"QUILLON-1.LOG", k1000}}},
        rotation_case{"count_0_after_the_size_keeps_none",
                      {{L"QUILLON.LOG", k1000}, {L"QUILLON-1.LOG", "one"}},
                      1000, 0, false,
                      {{L"QUILLON.LOG", "new\r\n"}, {L"QUILLON-1.LOG", ""}}},
        rotation_case{"number_past_32_bits_is_skipped",
                      {{L"QUILLON.LOG", k1000}, {L"QUILLON-99999999999.LOG", "huge"}},
                      1000, 2, true,
                      {{L"QUILLON.LOG", "new\r\n"}, {L"QUILLON-1.LOG", k1000}, {L"QUILLON-99999999999.LOG", "huge"}}},
        // Only -3 and -4: -3 moves on before -4 takes its name.
        rotation_case{"gap_below_the_series",
                      {{L"QUILLON.LOG", k1000}, {L"QUILLON-3.LOG", "three"}, {L"QUILLON-4.LOG", "four"}},
                      1000, 3, true,
                      {{L"QUILLON.LOG", "new\r\n"}, {L"QUILLON-1.LOG", k1000}, {L"QUILLON-2.LOG", "three"},
                       {L"QUILLON-3.LOG", "four"}, {L"QUILLON-4.LOG", "four"}}},
        // Full-width and Arabic-Indic digits form no number of the series.
        rotation_case{"non_ascii_digits_are_not_of_the_series",
                      {{L"QUILLON.LOG", k1000}, {L"QUILLON-1.LOG", "one"}, {L"QUILLON-\uff11.LOG", "wide"},
                       {L"QUILLON-\u0662.LOG", "arabic"}},
                      1000, 1, true,
                      {{L"QUILLON.LOG", "new\r\n"}, {L"QUILLON-1.LOG", k1000}, {L"QUILLON-2.LOG", ""},
                       {L"QUILLON-\uff11.LOG", "wide"}, {L"QUILLON-\u0662.LOG", "arabic"}}},
        rotation_case{"no_log_file_yet",
                      {{L"QUILLON-1.LOG", "one"}},
                      1000, 3, true,
                      {{L"QUILLON.LOG", "new\r\n"}, {L"QUILLON-1.LOG", "one"}}}),
    [](const testing::TestParamInfo<rotation_case> &i) { return std::string(i.param.name); });

// An io stream writes through a FILE* the caller opened and keeps; a 10-byte rotation size is set,
// yet nothing rotates.
TEST(Rotation, IoStreamNeverRotates) {
    temp_folder dir;
    std::wstring path = dir / L"io.log";
    // Binary mode: the FILE* changes no line end, so the byte count below is exactly what the
    // stream wrote.
    FILE *f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    logcoreheader *core = nullptr;
    logstreamheader *s = nullptr;
    ASSERT_EQ(logging_initialize(&core), 0);
    ASSERT_EQ(logging_create_io_stream(f, &s), 0);
    logging_set_format(s, "${message}");
    logging_set_rotation_by_size(s, 10);
    ASSERT_GE(logging_attach_stream(core, s), 0);
    for (int i = 0; i < 5; ++i) logging_info(core, "0123456789");
    logging_terminate(core);
    fclose(f);
    // Five records of 11 bytes each: the 10 characters and one more byte, all in the one file.
    EXPECT_EQ(read_file(path).size(), 55u);
    // No rotated sibling was made next to it.
    EXPECT_FALSE(file_exists(dir / L"io-1.log"));
}

// A log due to rotate, held open as another program would: without delete sharing.
HANDLE full_log_held_against_deletion(const std::wstring &path) {
    // 1000 bytes: already at the 1000-byte size the tests set. Sharing read and write but not
    // delete lets the stream open and append, while deleting or renaming the log fails as long as
    // this handle is open.
    write_file(path, k1000);
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

// A log file that another program holds without delete sharing cannot be
// rotated: the batch fails and is tried again, and after a few tries its
// records are given up, so flush and terminate still return.
TEST(Rotation, LockedLogFileDoesNotHangTheHost) {
    temp_folder dir;
    std::wstring path = dir / L"QUILLON.LOG";
    HANDLE held = full_log_held_against_deletion(path);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    logcoreheader *core = nullptr;
    logstreamheader *s = nullptr;
    ASSERT_EQ(logging_initialize(&core), 0);
    ASSERT_EQ(logging_create_file_stream(ansi(path).c_str(), 1, &s), 0);
    // No count is set here, so the default count applies.
    logging_set_rotation_by_size(s, 1000);
    ASSERT_GE(logging_attach_stream(core, s), 0);
    ASSERT_EQ(logging_info(core, "cannot rotate"), 0);
    // The record cannot be written, yet flush returns 0 once its tries are given up.
    EXPECT_EQ(logging_flush(core), 0);
    CloseHandle(held);
    // Released: the next batch rotates and writes.
    logging_set_format(s, "${message}");
    ASSERT_EQ(logging_info(core, "rotated"), 0);
    EXPECT_EQ(logging_terminate(core), 0);
    // "cannot rotate" appears in neither file: the log holds only the new record and -1 holds only
    // the old 1000 bytes.
    EXPECT_EQ(read_file(path), "rotated\r\n");
    EXPECT_EQ(read_file(dir / L"QUILLON-1.LOG"), k1000);
}

// While the log cannot be deleted, no try shifts the older files: were
// they copied on every try, each would push one out with a copy of the log.
TEST(Rotation, LockedLogFileLeavesTheSeriesAlone) {
    temp_folder dir;
    std::wstring path = dir / L"QUILLON.LOG";
    write_file(dir / L"QUILLON-1.LOG", "one");
    write_file(dir / L"QUILLON-2.LOG", "two");
    HANDLE held = full_log_held_against_deletion(path);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    logcoreheader *core = nullptr;
    logstreamheader *s = nullptr;
    ASSERT_EQ(logging_initialize(&core), 0);
    ASSERT_EQ(logging_create_file_stream(ansi(path).c_str(), 1, &s), 0);
    logging_set_format(s, "${message}");
    // Count before size, so 3 stays 3 whatever the size setter does to it.
    logging_set_rotation_count(s, 3);
    logging_set_rotation_by_size(s, 1000);
    ASSERT_GE(logging_attach_stream(core, s), 0);
    // Three separate batches, each of which finds the log still held.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(logging_info(core, "held %d", i), 0);
        EXPECT_EQ(logging_flush(core), 0);
    }
    // After three failed tries the old files are untouched and no -3 was made, so no try shifted
    // the series.
    EXPECT_EQ(read_file(dir / L"QUILLON-1.LOG"), "one");
    EXPECT_EQ(read_file(dir / L"QUILLON-2.LOG"), "two");
    EXPECT_FALSE(file_exists(dir / L"QUILLON-3.LOG"));
    CloseHandle(held);
    // With the handle closed, one rotation shifts the series once: the log to -1, one to -2, two
    // to -3.
    ASSERT_EQ(logging_info(core, "rotated"), 0);
    EXPECT_EQ(logging_terminate(core), 0);
    EXPECT_EQ(read_file(path), "rotated\r\n");
    EXPECT_EQ(read_file(dir / L"QUILLON-1.LOG"), k1000);
    EXPECT_EQ(read_file(dir / L"QUILLON-2.LOG"), "one");
    EXPECT_EQ(read_file(dir / L"QUILLON-3.LOG"), "two");
}

}  // namespace
