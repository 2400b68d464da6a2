// CQuillonApp::Download: the settings into the proxy record, stages sent
// to a window, traces to the log, and the user's cancel.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "quillon_app.h"
#include "test_support.h"

namespace {

using namespace testing_support;

// A window that records the stage messages it is sent and can press "Cancel".
struct stage_window {
    HWND window = nullptr;
    std::vector<std::pair<WPARAM, LPARAM>> stages;
    std::wstring host;
    CQuillonApp *app = nullptr;
    WPARAM cancel_at = 99;

    static LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        auto *self = reinterpret_cast<stage_window *>(GetWindowLongPtrW(h, GWLP_USERDATA));
        if (self && m == WM_USER + 1) {
            self->stages.emplace_back(w, w == 0 ? 0 : l);
            if (w == 0) self->host = reinterpret_cast<const wchar_t *>(l);
            if (w == self->cancel_at) self->app->m_cancel = 0;  // what the dialog's Cancel does
            return 0;
        }
        return DefWindowProcW(h, m, w, l);
    }
    stage_window() {
        WNDCLASSW c{};
        c.lpfnWndProc = proc;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"StageWindow";
        RegisterClassW(&c);
        window = CreateWindowW(L"StageWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, c.hInstance, nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~stage_window() { DestroyWindow(window); }
};

class Wrapper : public testing::Test {
protected:
    temp_folder dir;
    CQuillonApp app;
    Setting setting;
    std::wstring log_path = dir / L"q.log";

    void SetUp() override {
        logstreamheader *s = nullptr;
        ASSERT_EQ(logging_create_file_stream(ansi(log_path).c_str(), 0, &s), 0);
        logging_set_format(s, "${message}");
        logging_attach_stream(app.m_core, s);
        setting.proxyType = 0;
    }
    std::string log() {
        logging_flush(app.m_core);
        return read_file(log_path);
    }
    std::wstring url(const wchar_t *path) { return L"http://" + peer("PEER_HTTP") + path; }
};

TEST_F(Wrapper, StagesGoToTheWindowInOrder) {
    stage_window w;
    w.app = &app;
    ASSERT_EQ(app.Download(url(L"/bytes/100000"), dir / L"f.bin", setting, w.window, WM_USER + 1), 0);
    ASSERT_GE(w.stages.size(), 5u);
    EXPECT_EQ(w.host, L"127.0.0.1");
    EXPECT_EQ(w.stages[0].first, 0u);
    EXPECT_EQ(w.stages[1], (std::pair<WPARAM, LPARAM>{1, 0}));
    EXPECT_EQ(w.stages[2], (std::pair<WPARAM, LPARAM>{2, 0}));
    EXPECT_EQ(w.stages[w.stages.size() - 2], (std::pair<WPARAM, LPARAM>{3, 100}));
    EXPECT_EQ(w.stages.back(), (std::pair<WPARAM, LPARAM>{4, 0}));
    EXPECT_EQ(app.m_cancel, 1);
    EXPECT_NE(log().find("CQuillonApp::Download| WinHttpOpen(pszAgentW='Quillon/1.0', dwAccessType=1,"), std::string::npos);
}

TEST_F(Wrapper, CancelStopsAtTheNextStage) {
    stage_window w;
    w.app = &app;
    w.cancel_at = 2;  // the user cancels while the request goes out
    EXPECT_EQ(app.Download(url(L"/bytes/100000"), dir / L"f.bin", setting, w.window, WM_USER + 1), -1);
    EXPECT_NE(log().find("CQuillonApp::Download| User canceled by -1."), std::string::npos);
    EXPECT_EQ(w.stages.back().first, 4u);
}

TEST_F(Wrapper, WithoutWindowOnlyTheLog) {
    // Type 1 passes no address or port, whatever the settings hold.
    setting.proxyType = 1;
    setting.proxyAddress = L"ignored.example";
    setting.proxyPort = 8080;
    ASSERT_EQ(app.Download(url(L"/bytes/10"), dir / L"f.bin", setting, nullptr, WM_USER + 1), 0);
    std::string text = log();
    EXPECT_NE(text.find("WinHttpOpen(pszAgentW='Quillon/1.0', dwAccessType=4, pszProxyW='(null)')"), std::string::npos);
    EXPECT_NE(text.find("WinHttpReadData() succeeded. [lpdwNumberOfBytesRead=10]"), std::string::npos);

    setting.proxyType = 2;
    std::wstring p = peer("PEER_PROXY");
    setting.proxyAddress = p.substr(0, p.find(L':'));
    setting.proxyPort = std::stoi(p.substr(p.find(L':') + 1));
    std::wstring server = L"http://localhost" + peer("PEER_HTTP").substr(peer("PEER_HTTP").find(L':')) + L"/echo/w";
    ASSERT_EQ(app.Download(server, dir / L"echo.txt", setting, nullptr, WM_USER + 1), 0);
    EXPECT_NE(log().find("dwAccessType=3, pszProxyW='" + utf8(p) + "')"), std::string::npos);
    EXPECT_NE(read_file(dir / L"echo.txt").find("Via: 1.1 tinyproxy"), std::string::npos);
}

// The bytes the log's traces say were read from the body.
std::uint64_t traced_body_bytes(const std::string &log) {
    std::uint64_t sum = 0;
    const std::string read = "WinHttpReadData() succeeded. [lpdwNumberOfBytesRead=";
    for (std::size_t at = log.find(read); at != std::string::npos; at = log.find(read, at + 1))
        sum += std::stoull(log.substr(at + read.size(), 20));
    return sum;
}

std::uint64_t file_size(const std::wstring &path) {
    WIN32_FILE_ATTRIBUTE_DATA a{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return 0;
    return (static_cast<std::uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

// A server that would send 64 MB for a file announced at 100,000 bytes is
// stopped within the block that passes the announced size, which is never
// written; it fails as too long, not as the user's cancel.
TEST_F(Wrapper, BodyPastTheAnnouncedSizeIsStoppedAtOnce) {
    stage_window w;
    w.app = &app;
    const std::wstring file = dir / L"big.bin";
    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(app.Download(url(L"/bytes/67108864"), file, setting, w.window, WM_USER + 1, 100000),
              CQuillonApp::transfer_over_size);
    const ULONGLONG took = GetTickCount64() - started;
    const std::string text = log();
    const std::uint64_t taken = traced_body_bytes(text), written = file_size(file);
    std::printf("64 MB offered, 100000 announced: %llu bytes taken from WinHTTP, %llu written, %llu ms\n",
                static_cast<unsigned long long>(taken), static_cast<unsigned long long>(written),
                static_cast<unsigned long long>(took));
    EXPECT_LE(written, 100000u);
    // What was taken: the announced bytes and the one block that passed them.
    EXPECT_GT(taken, 100000u);
    EXPECT_LE(taken, 100000u + 1024 * 1024);
    EXPECT_NE(text.find("CQuillonApp::Download| Stopped: the body passed the 100000 bytes announced for it. [-1]"),
              std::string::npos);
    // Nothing of it reads as the user's cancel.
    EXPECT_EQ(text.find("User canceled by -1."), std::string::npos);
    EXPECT_EQ(app.m_cancel, 1);
}

// The limit is the last byte allowed: a body of exactly that many passes,
// one more fails, with or without a length of its own.
TEST_F(Wrapper, LimitIsTheLastByteAllowed) {
    const struct {
        const wchar_t *path;
        std::uint64_t limit;
        int result;
    } cases[] = {
        {L"/bytes/100000", 100000, 0},
        {L"/bytes/100001", 100000, CQuillonApp::transfer_over_size},
        {L"/bytes/1048576", 1048576, 0},
        {L"/bytes/1048577", 1048576, CQuillonApp::transfer_over_size},
        {L"/chunked/1048577", 1048576, CQuillonApp::transfer_over_size},
        {L"/nolength/1048577", 1048576, CQuillonApp::transfer_over_size},
        {L"/bytes/0", 0, 0},
        {L"/bytes/1", 0, CQuillonApp::transfer_over_size},
        {L"/bytes/1048577", CQuillonApp::no_size_limit, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(utf8(c.path) + " " + std::to_string(c.limit));
        const std::wstring file = dir / L"f.bin";
        EXPECT_EQ(app.Download(url(c.path), file, setting, nullptr, WM_USER + 1, c.limit), c.result);
        if (c.result == 0) {
            EXPECT_EQ(file_size(file), std::stoull(std::wstring(c.path).substr(std::wstring(c.path).rfind(L'/') + 1)));
        } else {
            EXPECT_LE(file_size(file), c.limit);
        }
        DeleteFileW(file.c_str());
    }
}

// A transfer that breaks and is answered again with a whole, changed body
// counts that body from its first byte: the bytes before the break (a fifth
// of the old body) and the new body (a quarter) together pass the new body's
// size, which alone is the limit.
TEST_F(Wrapper, BodyThatStartsAgainIsCountedAfresh) {
    const std::wstring tag = L"restart" + std::to_wstring(GetCurrentProcessId()) + L"x" + std::to_wstring(GetTickCount64());
    const std::wstring file = dir / L"again.bin";
    const std::wstring path = L"/flaky/" + tag + L"/1000000/20/1/reset/etag/changed";
    EXPECT_EQ(app.Download(url(path.c_str()), file, setting, nullptr, WM_USER + 1, 250000), 0);
    EXPECT_EQ(file_size(file), 250000u);
    EXPECT_NE(log().find("The server sends the whole body again"), std::string::npos);
}

// A stored port outside 0-65535 is no manual proxy: cut to 16 bits, each of
// these would name the proxy's own port.
TEST_F(Wrapper, PortOutsideItsRangeIsNoManualProxy) {
    std::wstring p = peer("PEER_PROXY");
    const int port = std::stoi(p.substr(p.find(L':') + 1));
    setting.proxyType = 2;
    setting.proxyAddress = p.substr(0, p.find(L':'));
    std::wstring server = L"http://localhost" + peer("PEER_HTTP").substr(peer("PEER_HTTP").find(L':')) + L"/echo/w";
    for (int stored : {port + 65536, port - 65536}) {
        SCOPED_TRACE(stored);
        setting.proxyPort = stored;
        ASSERT_EQ(app.Download(server, dir / L"echo.txt", setting, nullptr, WM_USER + 1), 0);
        EXPECT_EQ(read_file(dir / L"echo.txt").find("tinyproxy"), std::string::npos);
        std::string text = log();
        EXPECT_NE(text.find("CQuillonApp::Download| PROXY_PORT=" + std::to_string(stored) +
                            " is outside 0-65535: no manual proxy, the system's proxy settings are used."),
                  std::string::npos);
        EXPECT_EQ(text.find("dwAccessType=3"), std::string::npos);
    }
}

// Log lines are narrowed to the ANSI code page; short ASCII ones take a
// shorter way than the conversion call, with the same bytes.
TEST_F(Wrapper, LogLinesAreTheAnsiTextOfOriginAndMessage) {
    const std::wstring origin = L"CQuillonApp::Download";
    const std::wstring fits(511 - origin.size() - 2, L'b');  // the longest line the short way takes
    const struct {
        std::wstring origin, message;
    } cases[] = {
        {origin, L"WinHttpReadData() succeeded. [lpdwNumberOfBytesRead=8192]"},
        {origin, L"\u8def\u7dda\u30d0\u30b9 \uff5e C:\\Linora\\"},
        {L"", L"no origin, no separator"},
        {origin, fits},
        {origin, fits + L"c"},
        {L"Test", std::wstring(2000, L'a')},
        {L"Test", std::wstring(600, L'a') + L"\u6771\u4eac"},
        {L"Test", L"caf\u00e9 \x7f"},
    };
    std::string expected;
    for (const auto &c : cases) {
        app.Log(c.origin.c_str(), L"%s", c.message.c_str());
        expected += ansi((c.origin.empty() ? L"" : c.origin + L"| ") + c.message) + "\r\n";
    }
    EXPECT_EQ(log(), expected);
}

}  // namespace

// A debug-output monitor as such tools run one: it offers its buffer with
// one event and learns of each line by the other. It reads on a thread of
// its own until destroyed, since a writer waits for the buffer.
class debug_monitor {
public:
    explicit debug_monitor(std::string wanted) : wanted_(std::move(wanted)) {
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER");
        ready_ = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
        data_ = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
        view_ = static_cast<const char *>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 4096));
        if (view_ && ready_ && data_) reader_ = std::thread([this] { read(); });
    }
    ~debug_monitor() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        UnmapViewOfFile(view_);
        for (HANDLE h : {mapping_, ready_, data_}) CloseHandle(h);
    }
    bool running() const { return reader_.joinable(); }
    bool seen() const { return seen_; }

private:
    void read() {
        // After the stop it serves until a quiet moment (at most 2 s): a
        // writer of another program that found it waits for the buffer.
        DWORD stopped_at = 0;
        for (;;) {
            SetEvent(ready_);
            const bool line_came = WaitForSingleObject(data_, 50) == WAIT_OBJECT_0;
            if (line_came) {
                std::string line(view_ + sizeof(DWORD), strnlen(view_ + sizeof(DWORD), 4096 - sizeof(DWORD)));
                if (line == wanted_) seen_ = true;
            }
            if (!stop_) continue;
            if (!stopped_at) stopped_at = GetTickCount();
            if (!line_came || GetTickCount() - stopped_at > 2000) break;
        }
    }
    std::string wanted_;
    HANDLE mapping_, ready_, data_;
    const char *view_ = nullptr;
    std::atomic<bool> stop_{false}, seen_{false};
    std::thread reader_;
};

// The debugger copy of a log line is only skipped while nothing could
// receive it; a monitor started later gets the lines, with their line feed.
TEST_F(Wrapper, LogLinesReachADebugMonitor) {
    app.Log(L"Test", L"%s", L"nobody listens yet");
    debug_monitor monitor(ansi(L"CQuillonApp::Download| 路線バス monitored\n"));
    ASSERT_TRUE(monitor.running());
    Sleep(300);  // the client looks for a monitor at most every 250 ms
    for (int i = 0; i < 100 && !monitor.seen(); ++i) {
        app.Log(L"CQuillonApp::Download", L"%s", L"路線バス monitored");
        Sleep(50);
    }
    EXPECT_TRUE(monitor.seen());
}
