// logging.dll through its exports: results, messages, indentation across
// threads, streams, synchronisation and termination.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "logging.h"
#include "test_support.h"

namespace {

using namespace testing_support;

// A core with one io stream writing to a file of its own.
class Core : public testing::Test {
protected:
    // Declared before out_path, so it already exists when out_path's initializer uses it.
    temp_folder dir;
    logcoreheader *core = nullptr;
    FILE *out = nullptr;
    logstreamheader *io = nullptr;
    std::wstring out_path = dir / L"io.log";

    // A failing ASSERT here ends the test before its body runs.
    void SetUp() override {
        ASSERT_EQ(logging_initialize(&core), 0);
        ASSERT_NE(core, nullptr);
        // Opened in binary mode, so the io stream's "\n" stays a single byte, unlike the CR LF the
        // file-stream tests expect.
        out = _wfopen(out_path.c_str(), L"wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(logging_create_io_stream(out, &io), 0);
    }
    // The core is terminated before the FILE its io stream writes to is closed. Tests that
    // terminate the core themselves set core to null so it is not terminated twice.
    void TearDown() override {
        if (core) logging_terminate(core);
        if (out) fclose(out);
    }
    // Sets the format before attaching; the tests expect a non-negative stream id back.
    int attach(logstreamheader *s, const char *format = "${message}") {
        logging_set_format(s, format);
        return logging_attach_stream(core, s);
    }
    // Everything written to the io stream so far.
    std::string written() {
        // Flushing the core moves queued records into the FILE, and fflush then puts them on disk
        // before the file is read.
        logging_flush(core);
        fflush(out);
        return read_file(out_path);
    }
};

TEST(Exports, AllThirtyNineUnderPlainNames) {
    // Expects the DLL to be loaded in the test process already, since GetModuleHandleW does not
    // load it.
    HMODULE dll = GetModuleHandleW(L"logging.dll");
    ASSERT_NE(dll, nullptr);
    const char *names[] = {
        "logging_initialize", "logging_terminate", "logging_flush", "logging_create_file_stream",
        "logging_create_io_stream", "logging_destroy_stream", "logging_attach_stream", "logging_detach_stream",
        "logging_set_filter", "logging_get_filter", "logging_set_all_filters", "logging_set_format",
        "logging_set_all_formats", "logging_set_indent_level", "logging_get_indent_level", "logging_inc_indent_level",
        "logging_dec_indent_level", "logging_set_indent_size", "logging_get_indent_size",
        "logging_set_synchronization", "logging_get_synchronization", "logging_set_rotation_by_size",
        "logging_get_rotation_by_size", "logging_set_rotation_count", "logging_get_rotation_count", "logging_trace",
        "logging_debug", "logging_info", "logging_warning", "logging_error", "logging_fatal", "logging_vtrace",
        "logging_vdebug", "logging_vinfo", "logging_vwarning", "logging_verror", "logging_vfatal", "logging_printf",
        "logging_vprintf"};
    // Guards the list itself: a dropped or duplicated name would change the count.
    EXPECT_EQ(sizeof names / sizeof names[0], 39u);
    for (const char *name : names) EXPECT_NE(GetProcAddress(dll, name), nullptr) << name;
}

TEST(Arguments, NullsGiveTheirResults) {
    // Fake non-null handles: each case that passes one also passes a null in another argument and
    // expects that argument's error, so the handle is not expected to be used.
    logstreamheader *s = reinterpret_cast<logstreamheader *>(1);
    logcoreheader *c = reinterpret_cast<logcoreheader *>(1);
    struct {
        const char *call;
        std::function<long long()> run;
        long long want;
    } cases[] = {
        {"initialize(null)", [] { return logging_initialize(nullptr); }, -1},
        {"terminate(null)", [] { return logging_terminate(nullptr); }, -1},
        {"flush(null)", [] { return logging_flush(nullptr); }, -1},
        {"create_file_stream(null path)", [&] { return logging_create_file_stream(nullptr, 0, &s); }, -1},
        {"create_file_stream(null out)", [] { return logging_create_file_stream("x.log", 0, nullptr); }, -2},
        {"create_io_stream(null file)", [&] { return logging_create_io_stream(nullptr, &s); }, -1},
        {"create_io_stream(null out)", [] { return logging_create_io_stream(stdout, nullptr); }, -2},
        {"destroy_stream(null)", [] { return logging_destroy_stream(nullptr); }, -1},
        {"attach(null core)", [] { return logging_attach_stream(nullptr, nullptr); }, -1},
        {"detach(null core)", [&] { return logging_detach_stream(nullptr, 1, &s); }, -1},
        {"detach(null out)", [&] { return logging_detach_stream(c, 1, nullptr); }, -2},
        {"set_filter(null)", [] { return logging_set_filter(nullptr, 1); }, -1},
        {"get_filter(null)", [] { return logging_get_filter(nullptr); }, -1},
        {"set_all_filters(null)", [] { return logging_set_all_filters(nullptr, 1); }, -1},
        {"set_format(null)", [] { return logging_set_format(nullptr, "x"); }, -1},
        {"set_format(null format)", [&] { return logging_set_format(s, nullptr); }, -2},
        {"set_all_formats(null)", [] { return logging_set_all_formats(nullptr, "x"); }, -1},
        {"set_all_formats(null format)", [&] { return logging_set_all_formats(c, nullptr); }, -2},
        {"indent calls(null)", [] {
             // Each of the six calls is expected to return -1, so the sum is -6.
             return logging_get_indent_level(nullptr) + logging_inc_indent_level(nullptr) +
                    logging_dec_indent_level(nullptr) + logging_get_indent_size(nullptr) +
                    logging_set_indent_level(nullptr, 1) + logging_set_indent_size(nullptr, 1);
         }, -6},
        {"synchronization(null)", [] {
             return logging_set_synchronization(nullptr, 1) + logging_get_synchronization(nullptr);
         }, -2},
        {"rotation setters(null)", [] {
             return logging_set_rotation_by_size(nullptr, 1) + logging_set_rotation_count(nullptr, 1);
         }, -2},
        {"get_rotation_by_size(null)", [] { return static_cast<long long>(logging_get_rotation_by_size(nullptr) == UINT64_MAX); }, 1},
        {"get_rotation_count(null)", [] { return static_cast<long long>(logging_get_rotation_count(nullptr) == UINT64_MAX); }, 1},
        {"info(null core)", [] { return logging_info(nullptr, "x"); }, -1},
        {"info(null format)", [&] { return logging_info(c, nullptr); }, -2},
        {"printf(null format)", [&] { return logging_printf(c, 4, nullptr); }, -2},
    };
    for (auto &c : cases) EXPECT_EQ(c.run(), c.want) << c.call;
}

TEST_F(Core, NothingAcceptsTheSeverity) {
    // -3 is expected whenever no attached stream accepts the severity, including when no stream is
    // attached at all.
    EXPECT_EQ(logging_info(core, "before any stream"), -3);
    logging_set_filter(io, LOGGING_INFO);
    ASSERT_GE(attach(io), 0);
    EXPECT_EQ(logging_debug(core, "filtered out"), -3);
    // Severity 0 shares no bit with any filter.
    EXPECT_EQ(logging_printf(core, 0, "no severity"), -3);
    EXPECT_EQ(logging_info(core, "kept"), 0);
    EXPECT_EQ(written(), "kept\n");
}

TEST_F(Core, SeverityBitsAndTheirNames) {
    logging_set_filter(io, LOGGING_INFO);
    ASSERT_GE(attach(io, "${severity}|${message}"), 0);
    // Any common bit is enough for the INFO filter. The line is named by the lowest bit set, so it
    // reads "debug".
    EXPECT_EQ(logging_printf(core, LOGGING_DEBUG | LOGGING_INFO, "both"), 0);
    logging_set_filter(io, LOGGING_INFO | 64);
    // Bit 64 passes the widened filter but has no name, so "${severity}" stays literally in the
    // line.
    EXPECT_EQ(logging_printf(core, 64, "beyond the six"), 0);
    // The error bit is not in the filter, so no stream accepts the record.
    EXPECT_EQ(logging_error(core, "%d apples", 3), -3);
    EXPECT_EQ(written(), "debug|both\n${severity}|beyond the six\n");
}

TEST_F(Core, EveryCallOfEachSeverity) {
    ASSERT_GE(attach(io, "${severity} ${message}"), 0);
    logging_trace(core, "%s", "t");
    logging_debug(core, "%s", "d");
    logging_info(core, "%s", "i");
    logging_warning(core, "%s", "w");
    logging_error(core, "%s", "e");
    logging_fatal(core, "%s", "f");
    // Forwards its own variadic arguments as a va_list to one of the v-calls.
    auto v = [this](int (*call)(logcoreheader *, const char *, va_list), const char *format, ...) {
        va_list args;
        va_start(args, format);
        int r = call(core, format, args);
        va_end(args);
        return r;
    };
    EXPECT_EQ(v(logging_vtrace, "%d", 1), 0);
    EXPECT_EQ(v(logging_vdebug, "%d", 2), 0);
    EXPECT_EQ(v(logging_vinfo, "%d", 3), 0);
    EXPECT_EQ(v(logging_vwarning, "%d", 4), 0);
    EXPECT_EQ(v(logging_verror, "%d", 5), 0);
    EXPECT_EQ(v(logging_vfatal, "%d", 6), 0);
    EXPECT_EQ(written(), "trace t\ndebug d\ninfo i\nwarning w\nerror e\nfatal f\n"
                         "trace 1\ndebug 2\ninfo 3\nwarning 4\nerror 5\nfatal 6\n");
}

TEST_F(Core, MessagesOfEveryLengthAreWhole) {
    ASSERT_GE(attach(io), 0);
    std::string want;
    for (std::size_t n : {1021u, 1022u, 1023u, 1024u, 5000u}) {  // around the stack buffer's end
        std::string text(n, 'a');
        // The last byte differs, so a cut or a repeated piece of the text shows in the comparison.
        text.back() = 'z';
        ASSERT_EQ(logging_info(core, "%s", text.c_str()), 0);
        want += text + "\n";
    }
    EXPECT_EQ(written(), want);
}

TEST_F(Core, DefaultLineHasTimestampSeverityAndIndent) {
    logging_set_format(io, "[${timestamp}][${severity}]\t${indent}${message}");
    logging_set_filter(io, 63);
    ASSERT_GE(logging_attach_stream(core, io), 0);
    // With the default indent size of 4, level 2 gives the 8 spaces the pattern expects.
    logging_set_indent_level(core, 2);
    ASSERT_EQ(logging_info(core, "hello %s", "world"), 0);
    logging_flush(core);  // a new format applies to every record written after it, queued ones too
    logging_set_format(io, "${pid} ${tid}");
    ASSERT_EQ(logging_info(core, "ids"), 0);
    std::string text = written();
    std::smatch m;
    // Group 1 captures the pid and group 2 the tid of the second record.
    ASSERT_TRUE(std::regex_match(text, m,
                                 std::regex("\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]\\[info\\]\t {8}"
                                            "hello world\n(\\d+) (\\d+)\n")))
        << text;
    EXPECT_EQ(std::stoul(m[1]), GetCurrentProcessId());
    EXPECT_EQ(std::stoul(m[2]), GetCurrentThreadId());
}

TEST_F(Core, IndentLevelsPerThreadWithTheCreatorsAsFallback) {
    ASSERT_GE(attach(io, "${indent}${message}"), 0);
    // The thread that sets the level here is the one the later threads fall back to.
    ASSERT_EQ(logging_set_indent_level(core, 2), 0);
    std::thread([&] {
        EXPECT_EQ(logging_get_indent_level(core), 2);  // follows the creator
        logging_info(core, "inherited");
        EXPECT_EQ(logging_set_indent_level(core, 1), 0);  // its first set returns 0, not the inherited 2
        logging_info(core, "own");
    }).join();
    std::thread([&] {
        // inc returns the new level, counted from the creator's 2, while set returns the previous
        // one.
        EXPECT_EQ(logging_inc_indent_level(core), 3);  // from the creator's 2
    }).join();
    // 2 is returned here, so neither thread's change reached this thread's level.
    EXPECT_EQ(logging_set_indent_level(core, 0), 2);
    // A new thread follows the creator's level of 0.
    std::thread([&] { EXPECT_EQ(logging_get_indent_level(core), 0); }).join();
    // Level 2 gives 8 spaces for "inherited" and the thread's own level 1 gives 4 for "own".
    EXPECT_EQ(written(), "        inherited\n    own\n");
}

// A thread without a level of its own follows each later change of the
// creator's level, however recently it logged.
TEST_F(Core, ThreadFollowsTheCreatorsLaterChanges) {
    ASSERT_GE(attach(io, "${indent}${message}"), 0);
    logging_set_indent_level(core, 1);
    // Auto-reset events order the steps: the thread logs "a", the creator changes its level, and
    // then the thread logs again.
    HANDLE logged = CreateEventW(nullptr, FALSE, FALSE, nullptr), changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::thread t([&] {
        logging_info(core, "a");
        SetEvent(logged);
        WaitForSingleObject(changed, INFINITE);
        logging_info(core, "b");
        // The size is expected to be shared, not per thread: "c" gets 3 spaces from the creator's
        // level 3 at size 1.
        logging_set_indent_size(core, 1);
        logging_info(core, "c");
    });
    WaitForSingleObject(logged, INFINITE);
    logging_set_indent_level(core, 3);
    SetEvent(changed);
    t.join();
    CloseHandle(logged);
    CloseHandle(changed);
    // Level 1 at size 4 gives 4 spaces, then level 3 gives 12, then level 3 at size 1 gives 3.
    EXPECT_EQ(written(), "    a\n            b\n   c\n");
}

TEST_F(Core, IndentBoundsAndSize) {
    // Decrementing at 0 is expected to stay at 0 and return it.
    EXPECT_EQ(logging_dec_indent_level(core), 0);
    EXPECT_EQ(logging_set_indent_level(core, 32767), 0);
    // At 32767 the increment is expected to stay at 32767 rather than wrap.
    EXPECT_EQ(logging_inc_indent_level(core), 32767);
    EXPECT_EQ(logging_set_indent_level(core, -1), -2);
    EXPECT_EQ(logging_set_indent_level(core, 0x18000), -2);  // negative in its low 16 bits
    // Both rejected sets left the level untouched.
    EXPECT_EQ(logging_get_indent_level(core), 32767);

    EXPECT_EQ(logging_get_indent_size(core), 4);
    // 40000 is rejected with -1 and the size stays 4.
    EXPECT_EQ(logging_set_indent_size(core, 40000), -1);
    EXPECT_EQ(logging_get_indent_size(core), 4);
    // 65540 is 0x10004, so only its low 16 bits, 4, are taken; the previous size 4 is returned.
    EXPECT_EQ(logging_set_indent_size(core, 65540), 4);
    EXPECT_EQ(logging_get_indent_size(core), 4);
    EXPECT_EQ(logging_set_indent_size(core, 7), 4);
    // A negative size is rejected with -2 and the 7 set before it stays.
    EXPECT_EQ(logging_set_indent_size(core, -1), -2);
    EXPECT_EQ(logging_get_indent_size(core), 7);
}

TEST_F(Core, StreamsAttachDetachAndSettings) {
    logstreamheader *second = nullptr;
    ASSERT_EQ(logging_create_io_stream(out, &second), 0);
    // Both streams write to the same FILE; attaching each one is expected to give a distinct id.
    int a = attach(io), b = attach(second);
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    EXPECT_NE(a, b);

    logstreamheader *got = reinterpret_cast<logstreamheader *>(1);
    // An id chosen to differ from a, so that it matches neither attached stream.
    int unknown = a == 12345 ? 12346 : 12345;
    EXPECT_EQ(logging_detach_stream(core, unknown, &got), -3);
    // On failure the out-parameter is expected to be cleared to null, not left as it was.
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(logging_detach_stream(core, b, &got), 0);
    EXPECT_EQ(got, second);
    // A detached stream belongs to the caller again and can be destroyed.
    EXPECT_EQ(logging_destroy_stream(second), 0);

    // Returns the previous filter, 63 by default; 0x10004 keeps its low 16 bits, 4.
    EXPECT_EQ(logging_set_filter(io, 0x10004), 63);  // the low 16 bits are kept
    EXPECT_EQ(logging_get_filter(io), 4);
    // Applies the filter to every stream attached to the core, here just io.
    EXPECT_EQ(logging_set_all_filters(core, 8), 0);
    EXPECT_EQ(logging_get_filter(io), 8);
    // Filter 8 shares no bit with info's severity, so no stream accepts it.
    EXPECT_EQ(logging_info(core, "x"), -3);
    EXPECT_EQ(logging_set_all_formats(core, "all:${message}"), 0);
    EXPECT_EQ(logging_warning(core, "y"), 0);
    // Only io is still attached, so its line carries the format set for all streams.
    EXPECT_EQ(written(), "all:y\n");

    EXPECT_EQ(logging_set_synchronization(core, 5), 0);
    // Any nonzero setting is read back as 1, and the set call returns the previous value.
    EXPECT_EQ(logging_get_synchronization(core), 1);
    EXPECT_EQ(logging_set_synchronization(core, 0), 1);
}

TEST(Rotation, SettingsOfAStream) {
    logstreamheader *s = nullptr;
    ASSERT_EQ(logging_create_io_stream(stdout, &s), 0);
    EXPECT_EQ(logging_get_rotation_count(s), 0u);
    EXPECT_EQ(logging_set_rotation_by_size(s, 0), 0);
    EXPECT_EQ(logging_get_rotation_count(s), 0u);  // size 0 leaves the count
    EXPECT_EQ(logging_set_rotation_by_size(s, 1000), 0);
    EXPECT_EQ(logging_get_rotation_count(s), 1u);  // a size needs at least one old file
    EXPECT_EQ(logging_set_rotation_count(s, 5), 0);
    // A count set explicitly stays when the size changes.
    EXPECT_EQ(logging_set_rotation_by_size(s, 2000), 0);
    EXPECT_EQ(logging_get_rotation_count(s), 5u);
    EXPECT_EQ(logging_get_rotation_by_size(s), 2000u);
    logging_destroy_stream(s);
}

TEST_F(Core, TerminateWritesEverythingQueuedAndLeavesTheFileOpen) {
    ASSERT_GE(attach(io), 0);
    // 10000 records, so some of them are probably still queued when terminate is called.
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(logging_info(core, "%d", i), 0);
    EXPECT_EQ(logging_terminate(core), 0);
    // Cleared so that TearDown does not terminate the core a second time.
    core = nullptr;
    EXPECT_GE(std::fputs("after\n", out), 0);  // the host's FILE is still open
    EXPECT_EQ(std::fflush(out), 0);
    std::string text = read_file(out_path);
    std::string want;
    for (int i = 0; i < 10000; ++i) want += std::to_string(i) + "\n";
    EXPECT_EQ(text, want + "after\n");
}

TEST(FileStream, SynchronisedLineIsInTheFileOnReturn) {
    temp_folder dir;
    std::wstring path = dir / L"sync.log";
    logcoreheader *core = nullptr;
    logstreamheader *s = nullptr;
    ASSERT_EQ(logging_initialize(&core), 0);
    ASSERT_EQ(logging_create_file_stream(ansi(path).c_str(), 0, &s), 0);
    logging_set_format(s, "${message}");
    ASSERT_GE(logging_attach_stream(core, s), 0);
    // With synchronisation on, each call is expected to return only after its line has been
    // written.
    logging_set_synchronization(core, 1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(logging_info(core, "line %d\nsecond part", i), 0);
        // Each line is there at once, "\n" written as CR LF.
        EXPECT_EQ(crlf_lines(read_file(path)).size(), static_cast<std::size_t>(2 * (i + 1)));
    }
    EXPECT_EQ(read_file(path), "line 0\r\nsecond part\r\nline 1\r\nsecond part\r\nline 2\r\nsecond part\r\n");
    logging_terminate(core);
}

TEST(FileStream, AppendKeepsAndZeroStartsAfresh) {
    temp_folder dir;
    std::wstring path = dir / L"append.log";
    for (int append : {1, 0}) {
        // Rewritten on each pass, so both passes start from the same "old" line.
        write_file(path, "old\r\n");
        logcoreheader *core = nullptr;
        logstreamheader *s = nullptr;
        ASSERT_EQ(logging_initialize(&core), 0);
        // 1 appends to the existing file; 0 starts it empty.
        ASSERT_EQ(logging_create_file_stream(ansi(path).c_str(), append, &s), 0);
        logging_set_format(s, "${message}");
        ASSERT_GE(logging_attach_stream(core, s), 0);
        logging_info(core, "new");
        logging_terminate(core);
        // Terminate writes the queued line, so the file is complete when it is read here.
        EXPECT_EQ(read_file(path), append ? "old\r\nnew\r\n" : "new\r\n") << append;
    }
}

TEST(FileStream, JapanesePathAndRelativePath) {
    temp_folder dir;
    std::wstring folder = dir / L"\u30ed\u30b0";  // ログ
    CreateDirectoryW(folder.c_str(), nullptr);
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(folder.c_str());
    logcoreheader *core = nullptr;
    logstreamheader *s = nullptr;
    ASSERT_EQ(logging_initialize(&core), 0);
    // Relative, with "/": made absolute against the current folder.
    ASSERT_EQ(logging_create_file_stream("./\x8d\x58\x90\x56.log", 0, &s), 0);  // 更新.log in CP932
    // The current folder is restored right after creation, so the stream must already hold the
    // absolute path at that point.
    SetCurrentDirectoryW(previous);
    logging_set_format(s, "${message}");
    ASSERT_GE(logging_attach_stream(core, s), 0);
    logging_info(core, "\x93\xfa\x96\x7b");  // 日本 in CP932
    logging_terminate(core);
    // The message bytes are expected in the file unchanged, followed by CR LF.
    EXPECT_EQ(read_file(folder + L"\\\u66f4\u65b0.log"), "\x93\xfa\x96\x7b\r\n");
}

TEST(FileStream, UnopenableFileLosesTheBatchQuietly) {
    temp_folder dir;
    const std::wstring folder = dir / L"no-such-folder";
    logcoreheader *core = nullptr;
    logstreamheader *s = nullptr;
    ASSERT_EQ(logging_initialize(&core), 0);
    ASSERT_EQ(logging_create_file_stream(ansi(folder + L"\\x.log").c_str(), 0, &s), 0);
    logging_set_format(s, "${message}");
    ASSERT_GE(logging_attach_stream(core, s), 0);
    EXPECT_EQ(logging_info(core, "lost"), 0);  // quietly: the caller is not told
    EXPECT_EQ(logging_flush(core), 0);
    // The folder is missing, so the flushed line has no file to go to.
    EXPECT_FALSE(file_exists(folder + L"\\x.log"));
    // Lost, not kept for later: once the file can be opened, only new lines arrive.
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_EQ(logging_info(core, "later"), 0);
    EXPECT_EQ(logging_terminate(core), 0);
    // The earlier "lost" line is expected nowhere in the file.
    EXPECT_EQ(read_file(folder + L"\\x.log"), "later\r\n");
}

// A file stream that fails gives up only its own lines; a synchronised call
// says whether its line reached any stream.
TEST(FileStream, OneFailingStreamCostsOnlyItsOwnLines) {
    temp_folder dir;
    const std::wstring locked = dir / L"LOCKED.LOG", io_path = dir / L"io.log";
    // 1000 bytes, so the rotation size set below is already reached.
    write_file(locked, std::string(1000, 'L'));
    // Held without delete sharing: the stream cannot rotate it.
    HANDLE held = CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    FILE *out = _wfopen(io_path.c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    logcoreheader *core = nullptr;
    logstreamheader *failing = nullptr, *unopenable = nullptr, *healthy = nullptr;
    ASSERT_EQ(logging_initialize(&core), 0);
    ASSERT_EQ(logging_create_file_stream(ansi(locked).c_str(), 1, &failing), 0);
    logging_set_rotation_by_size(failing, 1000);
    // Info and error go to the failing stream, warning only to the unopenable one, and info to the
    // healthy io stream.
    logging_set_filter(failing, LOGGING_INFO | LOGGING_ERROR);
    ASSERT_EQ(logging_create_file_stream(ansi(dir / L"missing\\x.log").c_str(), 0, &unopenable), 0);
    logging_set_filter(unopenable, LOGGING_WARNING);
    ASSERT_EQ(logging_create_io_stream(out, &healthy), 0);
    logging_set_format(healthy, "${message}");
    logging_set_filter(healthy, LOGGING_INFO);
    ASSERT_GE(logging_attach_stream(core, failing), 0);
    ASSERT_GE(logging_attach_stream(core, unopenable), 0);
    ASSERT_GE(logging_attach_stream(core, healthy), 0);

    for (int i = 0; i < 5; ++i) ASSERT_EQ(logging_info(core, "line %d", i), 0);
    EXPECT_EQ(logging_flush(core), 0);
    logging_set_synchronization(core, 1);
    // Info also reaches the healthy stream, so the call returns 0 even though the failing stream
    // loses it.
    EXPECT_EQ(logging_info(core, "synchronised"), 0);     // the healthy stream has it
    // Error goes only to the failing stream, and the line does not reach it, so -3 is returned.
    EXPECT_EQ(logging_error(core, "only the failing"), -3);  // no stream has it
    EXPECT_EQ(logging_warning(core, "only the unopenable"), -3);
    EXPECT_EQ(logging_terminate(core), 0);
    // The handle is released only after terminate, so the failing stream could not rotate at any
    // point.
    CloseHandle(held);
    std::fclose(out);
    // The healthy stream has every info line, including the ones sent before synchronisation was
    // turned on.
    EXPECT_EQ(read_file(io_path), "line 0\nline 1\nline 2\nline 3\nline 4\nsynchronised\n");
    // The locked file still holds just its original bytes: the failing stream neither appended to
    // it nor rotated it.
    EXPECT_EQ(read_file(locked), std::string(1000, 'L'));
}

}  // namespace
