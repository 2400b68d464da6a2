// Two real processes append to one log file through their own cores.
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <set>
#include <string>

#include "logging.h"
#include "test_support.h"

namespace {

using namespace testing_support;

struct event_handle {
    HANDLE h;
    explicit event_handle(const std::wstring &name) : h(CreateEventW(nullptr, TRUE, FALSE, name.c_str())) {}
    ~event_handle() { CloseHandle(h); }
};

TEST(TwoProcesses, ShareOneFileWholeLinesNoneLost) {
    temp_folder dir;
    const std::wstring log = dir / L"shared.log";
    write_file(log, "OLD CONTENT\r\n");
    const std::wstring id = std::to_wstring(GetCurrentProcessId());
    event_handle ready_a(L"linora-test-ready-a-" + id), ready_b(L"linora-test-ready-b-" + id),
        go(L"linora-test-go-" + id);
    const int lines = 20000, pre = 100;
    auto args = [&](const wchar_t *tag, int pre_lines, const wchar_t *ready) {
        return L"\"" + log + L"\" 0 " + tag + L" " + std::to_wstring(pre_lines) + L" " + std::to_wstring(lines) +
               L" " + ready + id + L" linora-test-go-" + id;
    };

    // The first process to open the log with append 0 starts it afresh.
    child_process a(L"logging_writer.exe", args(L"A", pre, L"linora-test-ready-a-"));
    ASSERT_EQ(WaitForSingleObject(ready_a.h, 60000), WAIT_OBJECT_0);
    std::string before = read_file(log);
    EXPECT_EQ(before.find("OLD CONTENT"), std::string::npos);
    EXPECT_EQ(crlf_lines(before).size(), static_cast<std::size_t>(pre));

    // The second joins while the first holds its stream: nothing is deleted.
    child_process b(L"logging_writer.exe", args(L"B", 0, L"linora-test-ready-b-"));
    ASSERT_EQ(WaitForSingleObject(ready_b.h, 60000), WAIT_OBJECT_0);
    SetEvent(go.h);
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);

    std::vector<std::string> got = crlf_lines(read_file(log));
    ASSERT_EQ(got.size(), static_cast<std::size_t>(2 * lines + pre));
    const std::regex whole("(\\d+) (A|B) (\\d+) x{56}");
    const std::regex pre_line("(\\d+) A pre (\\d+)");
    std::set<int> seen[2];
    int pre_seen = 0;
    for (const std::string &line : got) {
        std::smatch m;
        if (std::regex_match(line, m, whole)) {
            EXPECT_TRUE(seen[m[2] == "B"].insert(std::stoi(m[3])).second) << "twice: " << line;
        } else if (std::regex_match(line, m, pre_line)) {
            ++pre_seen;
        } else {
            ADD_FAILURE() << "not a whole line: " << line;
        }
    }
    EXPECT_EQ(pre_seen, pre);
    EXPECT_EQ(seen[0].size(), static_cast<std::size_t>(lines));
    EXPECT_EQ(seen[1].size(), static_cast<std::size_t>(lines));
}

// A process that ended holding the file's mutex does not stop the others.
TEST(TwoProcesses, AbandonedMutexCountsAsAcquired) {
    temp_folder dir;
    const std::wstring log = dir / L"abandoned.log";
    logcoreheader *core = nullptr;
    logstreamheader *stream = nullptr;
    ASSERT_EQ(logging_initialize(&core), 0);
    ASSERT_EQ(logging_create_file_stream(ansi(log).c_str(), 0, &stream), 0);
    ASSERT_GE(logging_attach_stream(core, stream), 0);

    std::wstring name = L"LGN";
    for (wchar_t c : log) name += c == L'\\' ? L'_' : static_cast<wchar_t>(towupper(c));
    child_process holder(L"logging_writer.exe", L"abandon " + name);
    ASSERT_EQ(holder.wait(), 0);

    for (int i = 0; i < 2; ++i) {  // the second batch shows the mutex was released after the first
        ASSERT_EQ(logging_info(core, "line %d", i), 0);
        ASSERT_EQ(logging_flush(core), 0);
    }
    EXPECT_EQ(crlf_lines(read_file(log)).size(), 2u);
    logging_terminate(core);
}

}  // namespace
