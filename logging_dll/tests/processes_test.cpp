// Two real processes append to one log file through their own cores.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <vector>
#include <set>
#include <string>

#include "logging.h"
#include "test_support.h"

namespace {

using namespace testing_support;

// Owns a named event that starts unsignalled; its name goes to the child writers on their command
// lines.
struct event_handle {
    HANDLE h;
    // TRUE makes it manual-reset: once set it stays set, so one SetEvent on go releases every
    // child waiting on it, not just one.
    explicit event_handle(const std::wstring &name) : h(CreateEventW(nullptr, TRUE, FALSE, name.c_str())) {}
    ~event_handle() { CloseHandle(h); }
};

TEST(TwoProcesses, ShareOneFileWholeLinesNoneLost) {
    temp_folder dir;
    const std::wstring log = dir / L"shared.log";
    write_file(log, "OLD CONTENT\r\n");
    // The test's own process id ends every event name, so two runs of this suite at the same time
    // do not share events.
    const std::wstring id = std::to_wstring(GetCurrentProcessId());
    event_handle ready_a(L"linora-test-ready-a-" + id), ready_b(L"linora-test-ready-b-" + id),
        go(L"linora-test-go-" + id);
    const int lines = 20000, pre = 100;
    // The writer's command line: quoted log path, append 0, tag, pre-line count, main line count,
    // ready event name and go event name. With 20000 lines each and 100 pre lines the file must
    // end with 2 * 20000 + 100 = 40100 lines.
    auto args = [&](const wchar_t *tag, int pre_lines, const wchar_t *ready) {
        return L"\"" + log + L"\" 0 " + tag + L" " + std::to_wstring(pre_lines) + L" " + std::to_wstring(lines) +
               L" " + ready + id + L" linora-test-go-" + id;
    };

    // The first process to open the log with append 0 starts it afresh.
    child_process a(L"logging_writer.exe", args(L"A", pre, L"linora-test-ready-a-"));
    // The checks right after need A's 100 pre lines already in the file when ready_a is set,
    // before B exists.
    ASSERT_EQ(WaitForSingleObject(ready_a.h, 60000), WAIT_OBJECT_0);
    std::string before = read_file(log);
    EXPECT_EQ(before.find("OLD CONTENT"), std::string::npos);
    EXPECT_EQ(crlf_lines(before).size(), static_cast<std::size_t>(pre));

    // The second joins while the first holds its stream: nothing is deleted.
    child_process b(L"logging_writer.exe", args(L"B", 0, L"linora-test-ready-b-"));
    ASSERT_EQ(WaitForSingleObject(ready_b.h, 60000), WAIT_OBJECT_0);
    // Both children are released together, so their main lines are written at overlapping times.
    SetEvent(go.h);
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);

    std::vector<std::string> got = crlf_lines(read_file(log));
    ASSERT_EQ(got.size(), static_cast<std::size_t>(2 * lines + pre));
    // A main line is pid, tag, index and exactly 56 'x'; a line torn or merged with another
    // matches neither pattern and is reported.
    const std::regex whole("(\\d+) (A|B) (\\d+) x{56}");
    const std::regex pre_line("(\\d+) A pre (\\d+)");
    std::set<int> seen[2];
    int pre_seen = 0;
    for (const std::string &line : got) {
        std::smatch m;
        if (std::regex_match(line, m, whole)) {
            // m[2] == "B" converts to 1 for B and 0 for A; insert(...).second is false when that
            // index is already in the set, i.e. the line came twice.
            EXPECT_TRUE(seen[m[2] == "B"].insert(std::stoi(m[3])).second) << "twice: " << line;
        } else if (std::regex_match(line, m, pre_line)) {
            ++pre_seen;
        } else {
            ADD_FAILURE() << "not a whole line: " << line;
        }
    }
    // Uniqueness plus exact counts: 20000 distinct indices per tag means no line was lost.
    EXPECT_EQ(pre_seen, pre);
    EXPECT_EQ(seen[0].size(), static_cast<std::size_t>(lines));
    EXPECT_EQ(seen[1].size(), static_cast<std::size_t>(lines));
}

// Four processes write into one log that rotates at 64 KiB (a batch may overrun it):
// across the log and its old files every line is there once and whole.
TEST(FourProcesses, RotatingLogLosesTearsAndRepeatsNoLine) {
    temp_folder dir;
    const std::wstring log = dir / L"ROTATING.LOG";
    const std::wstring id = std::to_wstring(GetCurrentProcessId());
    // Four writers of 50000 lines each: the files together must hold 200000 lines.
    const int lines = 50000;
    const char tags[] = {'A', 'B', 'C', 'D'};
    event_handle go(L"linora-test-go4-" + id);
    std::vector<std::unique_ptr<event_handle>> ready;
    std::vector<std::unique_ptr<child_process>> writers;
    for (char tag : tags) {
        // Each writer is waited for before the next starts, so all four are ready and waiting
        // before go is set.
        const std::wstring ready_name = L"linora-test-ready4-" + std::wstring(1, tag) + L"-" + id;
        ready.push_back(std::make_unique<event_handle>(ready_name));
        // A count of 2^32 keeps every old file, so every line can be found.
        writers.push_back(std::make_unique<child_process>(
            L"logging_writer.exe", L"\"" + log + L"\" 0 " + std::wstring(1, tag) + L" 0 " + std::to_wstring(lines) +
                                       L" " + ready_name + L" linora-test-go4-" + id + L" 65536 4294967296"));
        ASSERT_EQ(WaitForSingleObject(ready.back()->h, 60000), WAIT_OBJECT_0);
    }
    SetEvent(go.h);
    for (auto &w : writers) EXPECT_EQ(w->wait(300000), 0);

    std::vector<std::wstring> files{log};
    // Old files are gathered from -1 upward until the first missing number; a file past a gap
    // would not be read, and the total check would then fail.
    for (int n = 1; file_exists(dir / (L"ROTATING-" + std::to_wstring(n) + L".LOG")); ++n)
        files.push_back(dir / (L"ROTATING-" + std::to_wstring(n) + L".LOG"));
    EXPECT_GT(files.size(), 4u) << "the log should have rotated many times";
    // One counter per tag and index, incremented for each line seen.
    std::vector<std::vector<char>> seen(4, std::vector<char>(lines, 0));
    std::size_t total = 0, bad = 0;
    const std::string padding(56, 'x');
    for (const std::wstring &file : files) {
        for (const std::string &line : crlf_lines(read_file(file))) {
            ++total;
            // "PID TAG N xxx...": parsed by hand, the regex is too slow for 200,000 lines.
            std::size_t a = line.find(' '), b = a == std::string::npos ? a : line.find(' ', a + 1),
                        c = b == std::string::npos ? b : line.find(' ', b + 1);
            int n = -1;
            // Accepts only digits up to the first blank, one tag letter A-D, an index of 1 to 5
            // digits, then exactly the padding. Example "4120 C 49999 xxx…": a = 4, b = 6 = a + 2,
            // c = 12, index length 12 - 6 - 1 = 5.
            if (c != std::string::npos && b == a + 2 && line[a + 1] >= 'A' && line[a + 1] <= 'D' &&
                line.substr(c + 1) == padding && c > b + 1 && c - b - 1 <= 5 &&
                line.find_first_not_of("0123456789", b + 1) == c && line.find_first_not_of("0123456789") == a)
                n = std::stoi(line.substr(b + 1, c - b - 1));
            // A line that fails the parse keeps n at -1, and an index of 50000 or more is out of
            // range; both count as bad, and only the first nine are reported so a broken run does
            // not flood the output.
            if (n < 0 || n >= lines) {
                if (++bad < 10) ADD_FAILURE() << "torn line in " << utf8(file) << ": " << line;
                continue;
            }
            // The post-increment reads the old count, so a nonzero value means this index of this
            // tag was already seen.
            if (seen[line[a + 1] - 'A'][n]++ && ++bad < 10) ADD_FAILURE() << "twice: " << line;
        }
    }
    EXPECT_EQ(bad, 0u);
    // No extra lines in total, and every tag's counters exactly 1: nothing lost and nothing
    // repeated.
    EXPECT_EQ(total, static_cast<std::size_t>(4 * lines));
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(std::count(seen[t].begin(), seen[t].end(), 1), lines) << "lines of " << tags[t];
}

// A process that ended holding the file's mutex does not stop the others.
TEST(TwoProcesses, AbandonedMutexCountsAsAcquired) {
    temp_folder dir;
    const std::wstring log = dir / L"abandoned.log";
    logcoreheader *core = nullptr;
    logstreamheader *stream = nullptr;
    // The test process itself is one of the two writers, through its own core and file stream.
    ASSERT_EQ(logging_initialize(&core), 0);
    ASSERT_EQ(logging_create_file_stream(ansi(log).c_str(), 0, &stream), 0);
    ASSERT_GE(logging_attach_stream(core, stream), 0);

    // The name of the mutex the child locks: "LGN", then the path upper-cased with each backslash
    // turned into an underscore, e.g. C:\T\A.LOG gives LGNC:_T_A.LOG.
    std::wstring name = L"LGN";
    for (wchar_t c : log) name += c == L'\\' ? L'_' : static_cast<wchar_t>(towupper(c));
    // The child takes that mutex in its abandon mode and exits without releasing it; the writes
    // below must still go through.
    child_process holder(L"logging_writer.exe", L"abandon " + name);
    ASSERT_EQ(holder.wait(), 0);

    for (int i = 0; i < 2; ++i) {  // the second batch shows the mutex was released after the first
        ASSERT_EQ(logging_info(core, "line %d", i), 0);
        ASSERT_EQ(logging_flush(core), 0);
    }
    // Two lines means neither flush was stopped by the ended holder.
    EXPECT_EQ(crlf_lines(read_file(log)).size(), 2u);
    logging_terminate(core);
}

}  // namespace
