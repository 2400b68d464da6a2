// dl_download against real peers on loopback: the recording HTTP server,
// HTTPS with a trusted and an untrusted certificate, and tinyproxy.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "download.h"
#include "test_support.h"

extern "C" {
int c_api_version(void);
size_t c_proxy_info_size(void);
size_t c_port_offset(void);
int c_download_without_callback(void);
}

namespace {

using testing_support::peer;
using testing_support::read_file;
using testing_support::temp_folder;
using testing_support::utf8;

struct event {
    int status;
    int value;
    std::wstring text;  // statuses 0 and 1
    ULONGLONG at;       // GetTickCount64 when the call came
};

// Records every callback call; can answer non-zero at a chosen call.
struct recorder {
    std::vector<event> events;
    int cancel_status = -1;  // answer cancel_answer at the cancel_nth call of this status
    int cancel_nth = 1;
    int cancel_answer = -1;
    int always = 0;  // the answer to every other call
    int seen = 0;
    ULONGLONG cancel_from = 0;  // answer -1 to the first call but a trace at or after this tick
    std::wstring cancel_after;  // answer -1 to the first call but a trace after a trace starting so
    bool cancel_armed = false;
    DWORD progress_pause_ms = 0;  // a slow caller: sleeps this long in each of the first
    int paused_progress_calls = 0;  // this many progress calls

    static int DL_CALL callback(dl_callback_status status, int value, int user_data) {
        recorder &r = *reinterpret_cast<recorder *>(static_cast<std::intptr_t>(user_data));
        event e{status, value, {}, GetTickCount64()};
        if (status == dl_status_trace || status == dl_status_connecting)
            e.text = reinterpret_cast<const wchar_t *>(static_cast<std::intptr_t>(value));
        r.events.push_back(e);
        if (status == dl_status_progress && r.paused_progress_calls > 0) {
            --r.paused_progress_calls;
            Sleep(r.progress_pause_ms);
        }
        if (status == r.cancel_status && ++r.seen == r.cancel_nth) return r.cancel_answer;
        if (r.cancel_from && status != dl_status_trace && e.at >= r.cancel_from) return -1;
        if (!r.cancel_after.empty() && status == dl_status_trace && e.text.rfind(r.cancel_after, 0) == 0)
            r.cancel_armed = true;
        if (r.cancel_armed && status != dl_status_trace) return -1;
        return r.always;
    }

    std::vector<std::wstring> traces() const {
        std::vector<std::wstring> out;
        for (const event &e : events)
            if (e.status == dl_status_trace) out.push_back(e.text);
        return out;
    }
    std::vector<int> statuses() const {  // all but traces
        std::vector<int> out;
        for (const event &e : events)
            if (e.status != dl_status_trace) out.push_back(e.status);
        return out;
    }
    std::vector<int> progress() const {
        std::vector<int> out;
        for (const event &e : events)
            if (e.status == dl_status_progress) out.push_back(e.value);
        return out;
    }
    // The failure text: the last trace before the closing status 5.
    std::wstring last_trace() const {
        auto t = traces();
        return t.empty() ? std::wstring() : t.back();
    }
    // The traces that start with `prefix`.
    std::vector<std::wstring> traces_from(const std::wstring &prefix) const {
        std::vector<std::wstring> out;
        for (const std::wstring &t : traces())
            if (t.rfind(prefix, 0) == 0) out.push_back(t);
        return out;
    }
    // The tick of the first trace starting with `prefix` after event `from`; 0 if none.
    ULONGLONG traced_at(const std::wstring &prefix, std::size_t from = 0, std::size_t *index = nullptr) const {
        for (std::size_t i = from; i < events.size(); ++i)
            if (events[i].status == dl_status_trace && events[i].text.rfind(prefix, 0) == 0) {
                if (index) *index = i;
                return events[i].at;
            }
        return 0;
    }
    bool traced(const std::wstring &text) const {
        auto t = traces();
        return std::find(t.begin(), t.end(), text) != t.end();
    }
};

dl_proxy_info make_proxy(int type, const wchar_t *server = L"", uint16_t port = 0) {
    dl_proxy_info p{};
    p.size = sizeof p;
    p.type = type;
    wcscpy(p.server, server);
    p.port = port;
    return p;
}

// The request as the echo path saw it.
struct echoed {
    std::string method, target, body;
    std::map<std::string, std::string> headers;  // names in lower case

    explicit echoed(const std::string &raw) {
        std::size_t head_end = raw.find("\r\n\r\n");
        std::string head = raw.substr(0, head_end);
        body = head_end == std::string::npos ? "" : raw.substr(head_end + 4);
        std::size_t line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        std::size_t s1 = first.find(' '), s2 = first.rfind(' ');
        method = first.substr(0, s1);
        target = first.substr(s1 + 1, s2 - s1 - 1);
        std::size_t pos = line_end;
        while (pos != std::string::npos && pos < head.size()) {
            std::size_t next = head.find("\r\n", pos + 2);
            std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(), ::tolower);
                headers[name] = line.substr(colon + 2);
            }
            pos = next;
        }
    }
    bool has(const std::string &name) const { return headers.count(name) != 0; }
};

class Transfer : public testing::Test {
protected:
    temp_folder dir;
    std::wstring out = dir / L"out.bin";
    dl_proxy_info proxy = make_proxy(dl_proxy_none);
    recorder rec;

    static std::wstring http(const std::wstring &path) { return L"http://" + peer("PEER_HTTP") + path; }
    static std::wstring https(const std::wstring &path) { return L"https://" + peer("PEER_HTTPS") + path; }

    int run(const std::wstring &url, int verb = dl_http_verb_get) {
        return dl_download(L"LinoraTest/1.0", url.c_str(), static_cast<dl_http_verb>(verb), &proxy, out.c_str(),
                           recorder::callback, static_cast<int>(reinterpret_cast<std::intptr_t>(&rec)));
    }
    std::string body() const { return read_file(out); }
    void expect_closed_with_status_5() const {
        ASSERT_FALSE(rec.events.empty());
        EXPECT_EQ(rec.events.back().status, dl_status_finished);
        EXPECT_EQ(rec.events.back().value, 0);
        EXPECT_EQ(std::count_if(rec.events.begin(), rec.events.end(),
                                [](const event &e) { return e.status == dl_status_finished; }),
                  1);
    }
};

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
    return s;
}

TEST(Exports, PlainNamesAndVersion) {
    HMODULE dll = GetModuleHandleW(L"download.dll");
    ASSERT_NE(dll, nullptr);
    EXPECT_NE(GetProcAddress(dll, "dl_download"), nullptr);
    auto version = reinterpret_cast<int(__stdcall *)()>(GetProcAddress(dll, "dl_get_api_version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 1);
    EXPECT_EQ(GetProcAddress(dll, "dl_download@28"), nullptr);
    EXPECT_EQ(GetProcAddress(dll, "_dl_download@28"), nullptr);
}

TEST(Exports, HeaderWorksFromC) {
    EXPECT_EQ(c_api_version(), 1);
    EXPECT_EQ(c_proxy_info_size(), 524u);
    EXPECT_EQ(c_port_offset(), 520u);
    EXPECT_EQ(c_download_without_callback(), dl_result_invalid_argument);
}

struct argument_case {
    const char *name;
    const wchar_t *agent;
    const wchar_t *url;
    bool proxy;
    uint32_t proxy_size;
    const wchar_t *filename;
    const wchar_t *message;
};

class Arguments : public testing::TestWithParam<argument_case> {};

TEST_P(Arguments, RejectedInOrderWithTheirMessage) {
    const argument_case &c = GetParam();
    temp_folder dir;
    dl_proxy_info proxy = make_proxy(dl_proxy_none);
    proxy.size = c.proxy_size;
    recorder rec;
    rec.always = 9;  // answers after a failure must not change the result
    std::wstring file = c.filename && *c.filename ? dir / c.filename : std::wstring(c.filename ? L"" : L"");
    int result = dl_download(c.agent, c.url, dl_http_verb_get, c.proxy ? &proxy : nullptr,
                             c.filename ? file.c_str() : nullptr, recorder::callback,
                             static_cast<int>(reinterpret_cast<std::intptr_t>(&rec)));
    EXPECT_EQ(result, dl_result_invalid_argument);
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0].status, dl_status_trace);
    EXPECT_EQ(utf8(rec.events[0].text), utf8(c.message));
    EXPECT_EQ(rec.events[1].status, dl_status_finished);
}

const wchar_t *const url_ok = L"http://127.0.0.1:1/";
INSTANTIATE_TEST_SUITE_P(
    Order, Arguments,
    testing::Values(
        argument_case{"agent_null", nullptr, nullptr, false, 524, nullptr, L"Argument 'agent' is null or empty."},
        argument_case{"agent_empty", L"", url_ok, true, 524, L"f", L"Argument 'agent' is null or empty."},
        argument_case{"url_null", L"a", nullptr, false, 524, nullptr, L"Argument 'url' is null or empty."},
        argument_case{"url_empty", L"a", L"", true, 524, L"f", L"Argument 'url' is null or empty."},
        argument_case{"proxy_null", L"a", url_ok, false, 524, nullptr, L"Argument 'proxy' is null."},
        argument_case{"proxy_523", L"a", url_ok, true, 523, nullptr,
                      L"dl_proxy_info::size is not the expected value."},
        argument_case{"proxy_0", L"a", url_ok, true, 0, L"f", L"dl_proxy_info::size is not the expected value."},
        argument_case{"file_null", L"a", url_ok, true, 524, nullptr, L"Argument 'filename' is null or empty."},
        argument_case{"file_empty", L"a", url_ok, true, 524, L"", L"Argument 'filename' is null or empty."}),
    [](const testing::TestParamInfo<argument_case> &i) { return std::string(i.param.name); });

// Every other argument is sound, so only the missing callback can stop it.
TEST(Arguments, NullCallbackReturns2WithoutAnyCall) {
    temp_folder dir;
    std::wstring file = dir / L"f";
    std::wstring url = L"http://" + peer("PEER_HTTP") + L"/bytes/10";
    dl_proxy_info proxy = make_proxy(dl_proxy_none);
    EXPECT_EQ(dl_download(L"a", url.c_str(), dl_http_verb_get, &proxy, file.c_str(), nullptr, 0),
              dl_result_invalid_argument);
    EXPECT_FALSE(testing_support::file_exists(file));
}

TEST_F(Transfer, ProxySizeOf524AndLargerIsAccepted) {
    for (uint32_t size : {524u, 4096u}) {
        proxy.size = size;
        rec = recorder{};
        EXPECT_EQ(run(http(L"/bytes/10")), dl_result_ok) << size;
    }
}

TEST_F(Transfer, InvalidVerbIsReportedAfterConnecting) {
    EXPECT_EQ(run(http(L"/echo/x"), 2), dl_result_invalid_argument);
    EXPECT_EQ(rec.statuses(), (std::vector<int>{1, 2, 5}));
    EXPECT_EQ(rec.last_trace(), L"Argument 'verb' is set to an invalid value.");
    EXPECT_FALSE(testing_support::file_exists(out));
}

// Every callback call of a whole GET, in order. Handles are whatever WinHTTP
// gives; each is checked to be the one the previous step returned.
TEST_F(Transfer, TracesAndStatusesOfAGetInOrder) {
    std::wstring host_port = peer("PEER_HTTP");
    std::wstring port = host_port.substr(host_port.find(L':') + 1);
    std::wstring url = http(L"/echo/seq?q=1");
    ASSERT_EQ(run(url), dl_result_ok);
    std::wstring length = std::to_wstring(body().size());

    std::vector<std::pair<int, std::wstring>> want = {
        {0, L"WinHttpOpen(pszAgentW='LinoraTest/1.0', dwAccessType=1, pszProxyW='(null)')"},
        {0, L"WinHttpOpen() succeeded. [S]"},
        {0, L"WinHttpCrackUrl(pwszUrl='" + url + L"')"},
        {0, L"WinHttpCrackUrl() succeeded. [lpUrlComponents={"},
        {0, L"  lpszScheme='http',"},
        {0, L"  nScheme=1,"},
        {0, L"  lpszHostName='127.0.0.1',"},
        {0, L"  nPort=" + port + L","},
        {0, L"  lpszUrlPath='/echo/seq',"},
        {0, L"  lpszExtraInfo='?q=1'"},
        {0, L"}]"},
        {1, L"127.0.0.1"},
        {0, L"WinHttpConnect(hSession=S, pswzServerName='127.0.0.1', nServerPort=" + port + L")"},
        {0, L"WinHttpConnect() succeeded. [C]"},
        {2, L""},
        {0, L"WinHttpOpenRequest(hConnect=C, pwszVerb='GET', pwszObjectName='/echo/seq?q=1')"},
        {0, L"WinHttpOpenRequest() succeeded. [R]"},
        {0, L"WinHttpSendRequest(hRequest=R, lpszHeaders='(null)', lpOptional='', dwOptionalLength=0, "
            L"dwTotalLength=0)"},
        {0, L"WinHttpSendRequest() succeeded."},
        {3, L""},
        {0, L"WinHttpReceiveResponse(hRequest=R)"},
        {0, L"WinHttpReceiveResponse() succeeded."},
        {0, L"WinHttpQueryHeaders(hRequest=R, dwInfoLevel=22)"},
        {0, L"WinHttpQueryHeaders() succeeded. [HTTP/1.1 200 OK\r\n*"},
        {0, L"WinHttpQueryHeaders(hRequest=R, dwInfoLevel=536870931)"},
        {0, L"WinHttpQueryHeaders() succeeded. [200]"},
        {0, L"WinHttpQueryHeaders(hRequest=R, dwInfoLevel=536870917)"},
        {0, L"WinHttpQueryHeaders() succeeded. [" + length + L"]"},
        {0, L"WinHttpQueryDataAvailable(hRequest=R)"},
        {0, L"WinHttpQueryDataAvailable() succeeded. [lpdwNumberOfBytesAvailable=" + length + L"]"},
        {0, L"WinHttpReadData(hRequest=R,dwNumberOfBytesToRead=" + length + L")"},
        {0, L"WinHttpReadData() succeeded. [lpdwNumberOfBytesRead=" + length + L"]"},
        {4, L"100"},
        {0, L"WinHttpQueryDataAvailable(hRequest=R)"},
        {0, L"WinHttpQueryDataAvailable() succeeded. [lpdwNumberOfBytesAvailable=0]"},
        {5, L"0"},
    };

    // Name the handles in the order they first appear in "succeeded. [0x...]".
    std::map<std::wstring, std::wstring> names;
    const wchar_t *next_name[] = {L"S", L"C", L"R"};
    std::wregex handle(L"0x[0-9a-f]+");
    ASSERT_EQ(rec.events.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const event &e = rec.events[i];
        EXPECT_EQ(e.status, want[i].first) << i;
        std::wstring got = e.status <= 1 ? e.text : std::to_wstring(e.value);
        if (e.status >= 2 && want[i].second.empty()) got.clear();
        std::wsmatch m;
        std::wstring named;
        std::wstring rest = got;
        while (std::regex_search(rest, m, handle)) {
            std::wstring h = m.str();
            if (!names.count(h) && names.size() < 3) names[h] = next_name[names.size()];
            named += m.prefix().str() + (names.count(h) ? names[h] : L"?");
            rest = m.suffix().str();
        }
        named += rest;
        const std::wstring &w = want[i].second;
        if (!w.empty() && w.back() == L'*')
            EXPECT_EQ(utf8(named.substr(0, w.size() - 1)), utf8(w.substr(0, w.size() - 1))) << i;
        else
            EXPECT_EQ(utf8(named), utf8(w)) << i;
    }
}

struct request_case {
    const char *name;
    const wchar_t *path;
    int verb;
    const char *method;
    const char *target;
    const char *body;  // as the server received it
    bool form_header;
};

class Requests : public Transfer, public testing::WithParamInterface<request_case> {};

TEST_P(Requests, ReachTheServerAsPlanned) {
    const request_case &c = GetParam();
    ASSERT_EQ(run(http(c.path), c.verb), dl_result_ok) << utf8(rec.last_trace());
    echoed got(body());
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.target, c.target);
    EXPECT_EQ(got.body, c.body);
    EXPECT_EQ(got.has("content-type"), c.form_header);
    if (c.form_header) {
        EXPECT_EQ(got.headers["content-type"], "application/x-www-form-urlencoded");
        EXPECT_EQ(got.headers["content-length"], std::to_string(std::strlen(c.body)));
        std::wstring n = std::to_wstring(std::strlen(c.body));
        bool lengths_traced = false;
        for (const std::wstring &t : rec.traces())
            lengths_traced |= t.find(L"dwOptionalLength=" + n + L", dwTotalLength=" + n + L")") != std::wstring::npos;
        EXPECT_TRUE(lengths_traced);
    }
    EXPECT_EQ(got.headers["user-agent"], "LinoraTest/1.0");
    // What the library asked for, not only what the server got: Wine's WinHTTP
    // would send "/" itself for an empty object name.
    const std::string target = c.target, method = c.method;
    const std::wstring asked = L"pwszVerb='" + std::wstring(method.begin(), method.end()) + L"', pwszObjectName='" +
                               std::wstring(target.begin(), target.end()) + L"')";
    bool asked_traced = false;
    for (const std::wstring &t : rec.traces())
        asked_traced |= t.rfind(L"WinHttpOpenRequest(", 0) == 0 && t.size() >= asked.size() &&
                        t.compare(t.size() - asked.size(), asked.size(), asked) == 0;
    EXPECT_TRUE(asked_traced) << utf8(asked);
    // A fragment is for the client alone: only the trace of the whole URL shows it.
    for (const std::wstring &t : rec.traces())
        if (t.rfind(L"WinHttpCrackUrl(pwszUrl=", 0) != 0) {
            EXPECT_EQ(t.find(L"#"), std::wstring::npos) << utf8(t);
        }
}

INSTANTIATE_TEST_SUITE_P(
    Verbs, Requests,
    testing::Values(
        request_case{"post_query_is_body", L"/echo/cgi-bin/update.cgi?a=1&b=2", 1, "POST", "/echo/cgi-bin/update.cgi",
                     "a=1&b=2", true},
        request_case{"post_without_query_is_get", L"/echo/x", 1, "GET", "/echo/x", "", false},
        request_case{"post_lone_question_mark_is_get", L"/echo/x?", 1, "GET", "/echo/x", "", false},
        request_case{"get_keeps_query", L"/echo/x?a=1&b=2", 0, "GET", "/echo/x?a=1&b=2", "", false},
        // The body goes out in the ANSI code page: Shift_JIS here.
        request_case{"post_body_in_ansi_code_page", L"/echo/q?name=\u6771\u4eac", 1, "POST", "/echo/q",
                     "name=\x93\x8c\x8b\x9e", true},
        // A query straight after the authority is still the query (the root echoes too).
        request_case{"post_query_without_path", L"?x=1", 1, "POST", "/", "x=1", true},
        request_case{"get_query_without_path", L"?x=1", 0, "GET", "/?x=1", "", false},
        request_case{"post_fragment_not_in_body", L"/echo/u?a=1#frag", 1, "POST", "/echo/u", "a=1", true},
        request_case{"get_fragment_not_sent", L"/echo/u?a=1#frag", 0, "GET", "/echo/u?a=1", "", false},
        request_case{"post_query_inside_fragment_is_get", L"/echo/u#frag?a=1", 1, "GET", "/echo/u", "", false}),
    [](const testing::TestParamInfo<request_case> &i) { return std::string(i.param.name); });

TEST_F(Transfer, Ipv6LiteralIsConnectedTo) {
    const char *six = std::getenv("PEER_HTTP6");
    if (!six || !*six) GTEST_SKIP() << "no IPv6 loopback on this machine";
    std::wstring host_port(six, six + std::strlen(six));
    std::wstring url = L"http://" + host_port + L"/echo/six?a=1";
    ASSERT_EQ(run(url, dl_http_verb_post), dl_result_ok) << utf8(rec.last_trace());
    echoed got(body());
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, "/echo/six");
    EXPECT_EQ(got.body, "a=1");
    EXPECT_TRUE(rec.traced(L"  lpszHostName='::1',"));
    std::wstring port = host_port.substr(host_port.rfind(L':') + 1);
    EXPECT_TRUE(rec.traced(L"  nPort=" + port + L","));
    ASSERT_GE(rec.events.size(), 12u);
    EXPECT_EQ(rec.events[11].status, dl_status_connecting);
    EXPECT_EQ(rec.events[11].text, L"::1");
}

TEST_F(Transfer, HttpsIsSentSecurelyToATrustedServer) {
    ASSERT_EQ(run(https(L"/echo/secure")), dl_result_ok) << utf8(rec.last_trace());
    EXPECT_TRUE(rec.traced(L"  nScheme=2,"));
    EXPECT_EQ(echoed(body()).target, "/echo/secure");
}

TEST_F(Transfer, HttpsToAnUntrustedServerFailsBeforeTheFile) {
    std::wstring url = L"https://" + peer("PEER_HTTPS_UNTRUSTED") + L"/bytes/10";
    EXPECT_EQ(run(url), dl_result_failed);
    EXPECT_NE(rec.last_trace().find(L") WinHttpSendRequest() failed: "), std::wstring::npos) << utf8(rec.last_trace());
    EXPECT_FALSE(testing_support::file_exists(out));
}

TEST_F(Transfer, NamedProxyCarriesTheRequestAndNoProxyDoesNot) {
    std::wstring p = peer("PEER_PROXY");
    std::wstring host = p.substr(0, p.find(L':'));
    uint16_t port = static_cast<uint16_t>(std::stoi(p.substr(p.find(L':') + 1)));

    // The server by another name than the proxy's: Wine's WinHTTP sends the
    // absolute URI a proxy needs only when the two host names differ.
    std::wstring server_port = peer("PEER_HTTP").substr(peer("PEER_HTTP").find(L':'));
    proxy = make_proxy(dl_proxy_named, host.c_str(), port);
    ASSERT_EQ(run(L"http://localhost" + server_port + L"/echo/proxied"), dl_result_ok) << utf8(rec.last_trace());
    EXPECT_EQ(rec.traces().front(),
              L"WinHttpOpen(pszAgentW='LinoraTest/1.0', dwAccessType=3, pszProxyW='" + p + L"')");
    echoed via_proxy(body());
    ASSERT_TRUE(via_proxy.has("via"));
    EXPECT_NE(via_proxy.headers["via"].find("tinyproxy"), std::string::npos);

    for (int type : {static_cast<int>(dl_proxy_none), 7}) {
        proxy = make_proxy(type, host.c_str(), port);
        rec = recorder{};
        ASSERT_EQ(run(http(L"/echo/direct")), dl_result_ok);
        EXPECT_EQ(rec.traces().front(), type == dl_proxy_none
                                            ? L"WinHttpOpen(pszAgentW='LinoraTest/1.0', dwAccessType=1, pszProxyW='(null)')"
                                            : L"WinHttpOpen(pszAgentW='LinoraTest/1.0', dwAccessType=0, pszProxyW='(null)')");
        EXPECT_FALSE(echoed(body()).has("via")) << type;
    }
}

TEST_F(Transfer, AutomaticProxyWithNoneConfiguredGoesDirect) {
    proxy = make_proxy(dl_proxy_auto);
    ASSERT_EQ(run(http(L"/echo/auto")), dl_result_ok) << utf8(rec.last_trace());
    EXPECT_EQ(rec.traces().front(), L"WinHttpOpen(pszAgentW='LinoraTest/1.0', dwAccessType=4, pszProxyW='(null)')");
}

class ErrorStatus : public Transfer, public testing::WithParamInterface<int> {};

TEST_P(ErrorStatus, FailsAndLeavesTheOldFileUntouched) {
    testing_support::write_file(out, "previous good file");
    EXPECT_EQ(run(http(L"/status/" + std::to_wstring(GetParam()))), dl_result_failed);
    EXPECT_EQ(rec.last_trace(),
              L"The web server returned error response code " + std::to_wstring(GetParam()) + L".");
    EXPECT_EQ(body(), "previous good file");
    EXPECT_TRUE(rec.progress().empty());
    expect_closed_with_status_5();
}

INSTANTIATE_TEST_SUITE_P(Codes, ErrorStatus, testing::Values(400, 404, 500, 503));

TEST_F(Transfer, RedirectIsFollowedAndBelow400IsAccepted) {
    ASSERT_EQ(run(http(L"/redirect/bytes/1000")), dl_result_ok);
    EXPECT_EQ(body(), pattern(1000));
}

TEST_F(Transfer, ExactLengthEndsAt100) {
    ASSERT_EQ(run(http(L"/bytes/300000")), dl_result_ok);
    EXPECT_EQ(body(), pattern(300000));
    std::vector<int> p = rec.progress();
    ASSERT_GT(p.size(), 1u);
    EXPECT_EQ(p.back(), 100);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    expect_closed_with_status_5();
}

class UnknownLength : public Transfer, public testing::WithParamInterface<const wchar_t *> {};

TEST_P(UnknownLength, ProgressIsZeroAfterEveryBlock) {
    ASSERT_EQ(run(http(GetParam())), dl_result_ok) << utf8(rec.last_trace());
    EXPECT_EQ(body(), pattern(50000));
    std::vector<int> p = rec.progress();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(std::count(p.begin(), p.end(), 0), static_cast<long>(p.size()));
    EXPECT_TRUE(rec.traced(L"WinHttpQueryHeaders() failed. [12150]"));
}

INSTANTIATE_TEST_SUITE_P(Bodies, UnknownLength, testing::Values(L"/nolength/50000", L"/chunked/50000"));

TEST_F(Transfer, EmptyBodyGivesAnEmptyFile) {
    testing_support::write_file(out, "old");
    ASSERT_EQ(run(http(L"/bytes/0")), dl_result_ok);
    EXPECT_TRUE(testing_support::file_exists(out));
    EXPECT_EQ(body(), "");
    EXPECT_TRUE(rec.progress().empty());
}

// What the peer sent under a tag: answers, body bytes, answers still
// being sent (waited for, so that the count is final).
struct tally {
    unsigned requests = 0;
    unsigned long long sent = 0;
};

tally sent_under(const std::wstring &tag) {
    temp_folder dir;
    std::wstring file = dir / L"sent.txt";
    std::wstring url = L"http://" + peer("PEER_HTTP") + L"/sent/" + tag;
    dl_proxy_info proxy = make_proxy(dl_proxy_none);
    tally t;
    for (int round = 0; round < 100; ++round) {
        recorder quiet;
        EXPECT_EQ(dl_download(L"LinoraTest/1.0", url.c_str(), dl_http_verb_get, &proxy, file.c_str(),
                              recorder::callback, static_cast<int>(reinterpret_cast<std::intptr_t>(&quiet))),
                  dl_result_ok);
        unsigned running = 1;
        std::sscanf(read_file(file).c_str(), "%u %llu %u", &t.requests, &t.sent, &running);
        if (running == 0) break;
        Sleep(100);
    }
    return t;
}

// A name of its own for every run: the peers outlive the tests.
std::wstring fresh_tag(const char *name) {
    static unsigned n = 0;
    return std::wstring(name, name + std::strlen(name)) + L"-" + std::to_wstring(GetTickCount64()) + L"-" +
           std::to_wstring(++n);
}

struct longer_case {
    const char *name;
    const wchar_t *kind;  // how the peer sends: plainly or chunked
    unsigned announced;
    unsigned sent;
    int result;
    const wchar_t *failure;  // the last trace on failure
};

class LongerBody : public Transfer, public testing::WithParamInterface<longer_case> {};

// A body that goes past the length its own head announced: a plain one is
// cut there by WinHTTP, a chunked one (whose chunks would decide the end)
// by the library, which stops at once. Either way the file holds the
// announced bytes and the server gets to send little more.
TEST_P(LongerBody, IsStoppedAtItsAnnouncedLength) {
    const longer_case &c = GetParam();
    std::wstring tag = fresh_tag(c.name);
    int result = run(http(L"/" + std::wstring(c.kind) + L"/" + std::to_wstring(c.announced) + L"/" +
                          std::to_wstring(c.sent) + L"/" + tag));
    EXPECT_EQ(result, c.result) << utf8(rec.last_trace());
    if (c.failure) EXPECT_EQ(rec.last_trace(), c.failure);
    std::string got = body();
    EXPECT_EQ(got.size(), c.announced);
    EXPECT_TRUE(got == pattern(c.announced));
    std::vector<int> p = rec.progress();
    EXPECT_TRUE(p.empty() || *std::max_element(p.begin(), p.end()) <= 100);
    expect_closed_with_status_5();
    tally t = sent_under(tag);
    EXPECT_EQ(t.requests, 1u);
    EXPECT_LT(t.sent, 16ull * 1024 * 1024) << "of " << c.sent;
}

INSTANTIATE_TEST_SUITE_P(
    Peers, LongerBody,
    testing::Values(longer_case{"plain_64mb", L"longer", 100000, 64u << 20, dl_result_ok, nullptr},
                    longer_case{"chunked_64mb", L"chunkedlonger", 100000, 64u << 20, dl_result_failed,
                                L"The body passed its announced length of 100000 bytes."},
                    longer_case{"chunked_small", L"chunkedlonger", 5000, 10000, dl_result_failed,
                                L"The body passed its announced length of 5000 bytes."}),
    [](const testing::TestParamInfo<longer_case> &i) { return std::string(i.param.name); });

TEST_F(Transfer, BodyEndingBeforeItsLengthIsAFailure) {
    EXPECT_EQ(run(http(L"/short/10000/5000")), dl_result_failed);
    EXPECT_EQ(rec.last_trace(), L"The body ended after 5000 of 10000 announced bytes.");
    EXPECT_EQ(body(), pattern(5000));  // the partial file stays for the caller to judge
    expect_closed_with_status_5();
}

// A caller slower than the line: what is read ahead while it is busy is
// bounded, and reading goes on once it has caught up.
TEST_F(Transfer, SlowCallerGetsTheWholeBodyInOrder) {
    rec.progress_pause_ms = 2;
    rec.paused_progress_calls = 1000000;
    ASSERT_EQ(run(http(L"/bytes/3000000")), dl_result_ok) << utf8(rec.last_trace());
    std::string got = body();
    EXPECT_EQ(got.size(), 3000000u);
    EXPECT_TRUE(got == pattern(3000000));
    std::vector<int> p = rec.progress();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back(), 100);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
}

// The line fails while the caller is still busy with earlier blocks: every
// block before the failure reaches the file, then the failure is reported
// by the step it belongs to.
TEST_F(Transfer, ResetInsideTheBodyComesAfterTheBlocksBeforeIt) {
    rec.progress_pause_ms = 2000;
    rec.paused_progress_calls = 1;
    EXPECT_EQ(run(http(L"/reset/1000000/200000")), dl_result_failed);
    EXPECT_EQ(rec.last_trace().rfind(L"10054) WinHttpQueryDataAvailable() failed: ", 0), 0u) << utf8(rec.last_trace());
    std::string got = body();
    EXPECT_EQ(got.size(), 200000u);
    EXPECT_TRUE(got == pattern(got.size()));
    std::vector<std::wstring> t = rec.traces();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[t.size() - 2].rfind(L"WinHttpQueryDataAvailable(hRequest=", 0), 0u) << utf8(t[t.size() - 2]);
    expect_closed_with_status_5();
}

// A line that breaks inside the body: the peer's /flaky answers (see
// peers.py) break after `cut` % of the body, `breaks` times, and answer a
// range as `range` says.
struct resume_case {
    const char *name;
    unsigned size;
    unsigned cut;
    unsigned breaks;
    const wchar_t *how;        // reset, close or stall
    const wchar_t *validator;  // etag, weaketag, lastmod or none
    const wchar_t *range;      // honour, changed, elsewhere or ignore
    int result;
    unsigned resumes;        // resumes announced
    unsigned requests;       // answers the peer gave
    bool starts_again;       // the file started again from byte 0 (once)
    const wchar_t *failure;  // the failure text's start
    bool secure = false;     // over HTTPS
};

class Resume : public Transfer, public testing::WithParamInterface<resume_case> {};

TEST_P(Resume, GoesOnWhereTheLineBroke) {
    const resume_case &c = GetParam();
    std::wstring tag = fresh_tag(c.name);
    std::wstring path = L"/flaky/" + tag + L"/" + std::to_wstring(c.size) + L"/" + std::to_wstring(c.cut) + L"/" +
                        std::to_wstring(c.breaks) + L"/" + c.how + L"/" + c.validator + L"/" + c.range;
    EXPECT_EQ(run(c.secure ? https(path) : http(path)), c.result) << utf8(rec.last_trace());
    expect_closed_with_status_5();
    if (c.failure) EXPECT_EQ(rec.last_trace().rfind(c.failure, 0), 0u) << utf8(rec.last_trace());
    if (c.range == std::wstring(L"gone"))
        EXPECT_TRUE(rec.traced(L"The resume failed: The web server returned error response code 410."));

    std::string got = body();
    if (c.result == dl_result_ok) {
        // A changed body is a quarter as long, the pattern shifted by 100 bytes.
        const bool changed = c.range == std::wstring(L"changed");
        EXPECT_EQ(got.size(), changed ? c.size / 4 : c.size);
        EXPECT_TRUE(got == (changed ? pattern(c.size / 4 + 100).substr(100) : pattern(c.size)));
    } else {
        // What came before the last break stays, nothing after it.
        EXPECT_LE(got.size(), c.size);
        EXPECT_TRUE(got == pattern(got.size()));
    }

    // One resume text pair per resume, with the waits 1, 2 and 4 s, each
    // waited before the next request goes out.
    std::vector<std::wstring> broke = rec.traces_from(L"The transfer broke after ");
    std::vector<std::wstring> resumed = rec.traces_from(L"Resume ");
    EXPECT_EQ(broke.size(), c.resumes);
    ASSERT_EQ(resumed.size(), c.resumes);
    std::size_t at = 0;
    for (unsigned n = 1; n <= c.resumes; ++n) {
        std::wstring head = L"Resume " + std::to_wstring(n) + L" of 3 in " + std::to_wstring(500u << n) +
                            L" ms: asking for bytes ";
        EXPECT_EQ(resumed[n - 1].rfind(head, 0), 0u) << utf8(resumed[n - 1]);
        ULONGLONG announced = rec.traced_at(L"Resume ", at, &at);
        ULONGLONG asked = rec.traced_at(L"WinHttpOpenRequest(", at, &at);
        EXPECT_GE(asked - announced + 20, 500u << n) << n;
    }
    if (c.resumes > 0) {
        // The range starts at the bytes the file held, under the validator
        // of the first answer.
        std::wstring from = resumed[0].substr(resumed[0].find(L"bytes ") + 6);
        from = from.substr(0, from.find(L'-'));
        std::wstring validator = c.validator == std::wstring(L"etag") ? L"\"" + tag + L"-v1\""
                                                                      : L"Sat, 11 Dec 2026 10:00:00 GMT";
        EXPECT_EQ(resumed[0], L"Resume 1 of 3 in 1000 ms: asking for bytes " + from +
                                  L"- if the body is still " + validator);
        EXPECT_TRUE(rec.traced(L"The transfer broke after " + from + L" of " + std::to_wstring(c.size) + L" bytes: " +
                               (c.how == std::wstring(L"close") ? L"The body ended after " + from + L" of " +
                                                                      std::to_wstring(c.size) + L" announced bytes."
                                                                : std::wstring())) ||
                    c.how != std::wstring(L"close"));
        auto sends = rec.traces_from(L"WinHttpSendRequest(hRequest=");
        ASSERT_GE(sends.size(), 2u);
        EXPECT_NE(sends[1].find(L"lpszHeaders='Range: bytes=" + from + L"-\r\nIf-Range: " + validator + L"\r\n'"),
                  std::wstring::npos)
            << utf8(sends[1]);
    }

    // The stages never go back (a wait repeats the last one): 1, 2, 3, then
    // progress up to the end; progress goes back only where the file
    // starts again.
    std::vector<int> s = rec.statuses();
    s.erase(std::unique(s.begin(), s.end()), s.end());
    ASSERT_EQ(s.size(), 5u) << testing::PrintToString(s);
    EXPECT_EQ(s, (std::vector<int>{1, 2, 3, 4, 5}));
    std::vector<int> p = rec.progress();
    int back = 0;
    for (std::size_t i = 1; i < p.size(); ++i) back += p[i] < p[i - 1];
    EXPECT_EQ(back, c.starts_again ? 1 : 0);
    if (c.result == dl_result_ok) EXPECT_EQ(p.back(), 100);

    tally t = sent_under(tag);
    EXPECT_EQ(t.requests, c.requests);
    if (c.result == dl_result_ok && !c.starts_again) EXPECT_LE(t.sent, c.size + c.size / 10);
}

const wchar_t *const reset_text = L"10054) WinHttp";

INSTANTIATE_TEST_SUITE_P(
    Lines, Resume,
    testing::Values(
        resume_case{"reset_at_40_percent", 20000000, 40, 1, L"reset", L"etag", L"honour", dl_result_ok, 1, 2, false,
                    nullptr},
        resume_case{"reset_over_https", 2000000, 40, 1, L"reset", L"etag", L"honour", dl_result_ok, 1, 2, false,
                    nullptr, true},
        resume_case{"closed_early_last_modified", 2000000, 40, 1, L"close", L"lastmod", L"honour", dl_result_ok, 1,
                    2, false, nullptr},
        resume_case{"three_breaks_then_whole", 2000000, 10, 3, L"reset", L"etag", L"honour", dl_result_ok, 3, 4,
                    false, nullptr},
        resume_case{"fourth_break_fails", 2000000, 10, 4, L"reset", L"etag", L"honour", dl_result_failed, 3, 4,
                    false, reset_text},
        resume_case{"no_validator_fails_as_before", 2000000, 40, 1, L"reset", L"none", L"honour", dl_result_failed,
                    0, 1, false, reset_text},
        resume_case{"weak_etag_is_no_validator", 2000000, 40, 1, L"reset", L"weaketag", L"honour", dl_result_failed,
                    0, 1, false, reset_text},
        resume_case{"changed_body_starts_again", 2000000, 40, 1, L"reset", L"etag", L"changed", dl_result_ok, 1, 2,
                    true, nullptr},
        resume_case{"range_ignored_starts_again", 2000000, 40, 1, L"reset", L"etag", L"ignore", dl_result_ok, 1, 2,
                    true, nullptr},
        resume_case{"range_elsewhere_fails", 2000000, 40, 1, L"reset", L"etag", L"elsewhere", dl_result_failed, 1, 2,
                    false, reset_text},
        resume_case{"closed_early_range_elsewhere_fails", 2000000, 40, 1, L"close", L"etag", L"elsewhere",
                    dl_result_failed, 1, 2, false, L"The body ended after "},
        resume_case{"resume_unanswered_fails", 2000000, 40, 1, L"reset", L"etag", L"drop", dl_result_failed, 1, 2,
                    false, reset_text},
        resume_case{"resume_answered_410_fails", 2000000, 40, 1, L"close", L"etag", L"gone", dl_result_failed, 1, 2,
                    false, L"The body ended after "},
        resume_case{"rest_running_past_the_end_fails", 2000000, 40, 1, L"reset", L"etag", L"overrun",
                    dl_result_failed, 1, 2, false, L"The body passed its announced length of "}),
    [](const testing::TestParamInfo<resume_case> &i) { return std::string(i.param.name); });

// Takes the receive time-out (30 s): a line that goes silent inside the
// body is asked again like a broken one.
TEST_F(Transfer, StalledBodyIsResumedAfterTheTimeOut) {
    std::wstring tag = fresh_tag("stall");
    ASSERT_EQ(run(http(L"/flaky/" + tag + L"/1000000/40/1/stall/etag/honour")), dl_result_ok)
        << utf8(rec.last_trace());
    EXPECT_TRUE(body() == pattern(1000000));
    std::vector<std::wstring> broke = rec.traces_from(L"The transfer broke after ");
    ASSERT_EQ(broke.size(), 1u);
    EXPECT_TRUE(broke[0].find(L": 10060) ") != std::wstring::npos || broke[0].find(L": 12002) ") != std::wstring::npos)
        << utf8(broke[0]);
}

// A POST is not repeated, even where a GET of the same answer would be.
TEST_F(Transfer, PostIsNotResumed) {
    std::wstring tag = fresh_tag("post");
    EXPECT_EQ(run(http(L"/flaky/" + tag + L"/2000000/40/1/reset/etag/honour?x=1"), dl_http_verb_post),
              dl_result_failed);
    EXPECT_EQ(rec.last_trace().rfind(reset_text, 0), 0u) << utf8(rec.last_trace());
    EXPECT_TRUE(rec.traces_from(L"Resume ").empty());
    EXPECT_EQ(sent_under(tag).requests, 1u);
}

// The user cancels while the call waits before a resume: it returns at once,
// and no second request goes out.
TEST_F(Transfer, CancelDuringTheWaitBeforeAResume) {
    std::wstring tag = fresh_tag("cancel");
    rec.cancel_after = L"Resume 1 of 3";
    EXPECT_EQ(run(http(L"/flaky/" + tag + L"/2000000/40/1/reset/etag/honour")), dl_result_cancelled);
    ULONGLONG announced = rec.traced_at(L"Resume 1 of 3");
    ASSERT_NE(announced, 0u);
    EXPECT_LT(rec.events.back().at - announced, 1000u);
    EXPECT_EQ(rec.last_trace(), L"User canceled by -1.");
    expect_closed_with_status_5();
    EXPECT_FALSE(rec.traced_at(L"WinHttpOpenRequest(", 20) > announced);
    EXPECT_EQ(sent_under(tag).requests, 1u);
}

struct cancel_case {
    const char *name;
    int status;
    int nth;
    int answer;
    bool file_created;
};

class Cancel : public Transfer, public testing::WithParamInterface<cancel_case> {};

TEST_P(Cancel, StopsAtOnceWithMinusOne) {
    const cancel_case &c = GetParam();
    rec.cancel_status = c.status;
    rec.cancel_nth = c.nth;
    rec.cancel_answer = c.answer;
    EXPECT_EQ(run(http(L"/bytes/2000000")), dl_result_cancelled);
    EXPECT_EQ(rec.last_trace(), L"User canceled by " + std::to_wstring(c.answer) + L".");
    expect_closed_with_status_5();
    EXPECT_EQ(testing_support::file_exists(out), c.file_created);
    if (c.file_created) {
        std::string got = body();
        EXPECT_GT(got.size(), 0u);
        EXPECT_LT(got.size(), 2000000u);
        EXPECT_EQ(got, pattern(got.size()));
        EXPECT_EQ(rec.progress().size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Points, Cancel,
    testing::Values(cancel_case{"first_trace", dl_status_trace, 1, -1, false},
                    cancel_case{"connecting", dl_status_connecting, 1, -1, false},
                    cancel_case{"connected", dl_status_connected, 1, 3, false},
                    cancel_case{"request_sent", dl_status_request_sent, 1, -1, false},
                    cancel_case{"first_block", dl_status_progress, 1, -1, true},
                    cancel_case{"any_value_stops", dl_status_progress, 1, 7, true}),
    [](const testing::TestParamInfo<cancel_case> &i) { return std::string(i.param.name); });

TEST_F(Transfer, UnresolvedNameGives3) {
    EXPECT_EQ(run(L"http://linora-test.invalid/x"), dl_result_name_not_resolved);
    EXPECT_EQ(rec.last_trace().rfind(L"12007) ", 0), 0u) << utf8(rec.last_trace());
    expect_closed_with_status_5();
}

TEST_F(Transfer, RefusedConnectionGives1) {
    // Port 1 on loopback: nobody listens.
    EXPECT_EQ(run(L"http://127.0.0.1:1/x"), dl_result_failed);
    EXPECT_NE(rec.last_trace().find(L") WinHttpSendRequest() failed: "), std::wstring::npos) << utf8(rec.last_trace());
}

// Takes the platform's default receive time-out (30 s). The server stalls
// inside the body: Wine waits for response headers without a time-out, and
// reports the body's time-out as 10060 where Windows says 12002.
TEST_F(Transfer, StalledServerGives4) {
    EXPECT_EQ(run(http(L"/stallbody/45")), dl_result_timeout);
    std::wstring text = rec.last_trace();
    EXPECT_TRUE(text.rfind(L"12002) WinHttp", 0) == 0 || text.rfind(L"10060) WinHttp", 0) == 0) << utf8(text);
    EXPECT_EQ(body(), pattern(100));
    expect_closed_with_status_5();
}

// The longest time between two callback calls, from the first call of `status`.
ULONGLONG longest_silence(const recorder &rec, int status) {
    ULONGLONG longest = 0;
    bool started = false;
    for (std::size_t i = 1; i < rec.events.size(); ++i) {
        started |= rec.events[i - 1].status == status;
        if (started) longest = std::max(longest, rec.events[i].at - rec.events[i - 1].at);
    }
    return longest;
}

struct stall_case {
    const char *name;
    const wchar_t *path;
    std::size_t file_bytes;  // what the partial file holds
    bool file_created;
};

class Stall : public Transfer, public testing::WithParamInterface<stall_case> {};

// The server goes silent for 20 s. The callback is asked again and again
// with the stage it last had (status and value), and a cancel half a second
// in ends the call at once.
TEST_P(Stall, CancelStopsWithinASecond) {
    const stall_case &c = GetParam();
    ULONGLONG start = GetTickCount64();
    rec.cancel_from = start + 500;
    EXPECT_EQ(run(http(c.path)), dl_result_cancelled);
    EXPECT_LT(GetTickCount64() - start, 3000u);
    EXPECT_EQ(rec.last_trace(), L"User canceled by -1.");
    expect_closed_with_status_5();

    // The calls after the last trace before the cancel repeat the last stage.
    std::size_t cancel_text = rec.events.size() - 2;
    std::size_t last_trace = cancel_text - 1;
    while (last_trace > 0 && rec.events[last_trace].status != dl_status_trace) --last_trace;
    std::size_t stage = last_trace;
    while (stage > 0 && rec.events[stage].status == dl_status_trace) --stage;
    EXPECT_GE(cancel_text - last_trace - 1, 2u);
    for (std::size_t i = last_trace + 1; i < cancel_text; ++i) {
        EXPECT_EQ(rec.events[i].status, rec.events[stage].status) << i;
        EXPECT_EQ(rec.events[i].value, rec.events[stage].value) << i;
    }
    EXPECT_LT(longest_silence(rec, rec.events[stage].status), 1000u);
    EXPECT_EQ(testing_support::file_exists(out), c.file_created);
    if (c.file_created) {
        EXPECT_EQ(body(), pattern(c.file_bytes));
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, Stall,
                         testing::Values(stall_case{"before_headers", L"/stall/20", 0, false},
                                         stall_case{"inside_the_body", L"/stallbody/20", 100, true}),
                         [](const testing::TestParamInfo<stall_case> &i) { return std::string(i.param.name); });

// Takes the receive time-out (30 s): WinHTTP under Wine would wait for the
// headers for ever; the library's own time-out ends it as Windows would.
// Wine finishes sending only once the headers are in, so either step may
// be the one that times out.
TEST_F(Transfer, ServerThatSendsNoHeadersGives4) {
    EXPECT_EQ(run(http(L"/stall/50")), dl_result_timeout);
    std::wstring text = rec.last_trace();
    EXPECT_TRUE(text.rfind(L"12002) WinHttpReceiveResponse() failed: ", 0) == 0 ||
                text.rfind(L"12002) WinHttpSendRequest() failed: ", 0) == 0)
        << utf8(text);
    EXPECT_GT(rec.statuses().size(), 20u);  // the stage, repeated while waiting
    EXPECT_LT(longest_silence(rec, dl_status_connected), 1000u);
    EXPECT_FALSE(testing_support::file_exists(out));
    expect_closed_with_status_5();
}

TEST_F(Transfer, FullDiskIsAFailureNotASuccess) {
    out = L"Z:\\dev\\full";  // every write fails with "disk full"
    EXPECT_EQ(run(http(L"/bytes/100000")), dl_result_failed);
    EXPECT_EQ(rec.last_trace().rfind(L"112) File Z:\\dev\\full could not be written: ", 0), 0u)
        << utf8(rec.last_trace());
    expect_closed_with_status_5();
}

TEST_F(Transfer, FullDiskIsAFailureEvenForASmallBody) {
    out = L"Z:\\dev\\full";
    EXPECT_EQ(run(http(L"/bytes/100")), dl_result_failed);
    EXPECT_EQ(rec.last_trace().rfind(L"112) File Z:\\dev\\full could not be written: ", 0), 0u)
        << utf8(rec.last_trace());
}

TEST_F(Transfer, FileThatCannotBeOpenedGives1) {
    out = dir / L"missing-folder\\out.bin";
    EXPECT_EQ(run(http(L"/bytes/10")), dl_result_failed);
    EXPECT_EQ(rec.last_trace(), L"File " + out + L" could not be opened.");
}

TEST_F(Transfer, JapaneseFileName) {
    out = dir / L"\u66f4\u65b0\u30d5\u30a1\u30a4\u30eb.dat";
    ASSERT_EQ(run(http(L"/bytes/1000")), dl_result_ok);
    EXPECT_EQ(body(), pattern(1000));
}

}  // namespace
