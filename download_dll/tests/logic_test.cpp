// The decisions a transfer makes before and after WinHTTP: texts, access
// type, request shape, progress and the mapping of failures to results.
#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include <optional>
#include <stdexcept>
#include <system_error>

#include "errors.h"
#include "request_plan.h"
#include "trace_format.h"
#include "url_parts.h"

namespace {

TEST(TraceFormat, PlaceholdersAndArgumentKinds) {
    std::wstring reused = L"old text";
    dl::format_to(reused, L"n={}", 5u);
    EXPECT_EQ(reused, L"n=5");
    EXPECT_EQ(dl::format(L"a{}b{}c", 1, L"x"), L"a1bx" L"c");
    EXPECT_EQ(dl::format(L"{0} {1} {1}", L"h", 7u), L"h 7 7");
    EXPECT_EQ(dl::format(L"'{}'", static_cast<const wchar_t *>(nullptr)), L"'(null)'");
    EXPECT_EQ(dl::format(L"{}", -12002), L"-12002");
    EXPECT_EQ(dl::format(L"{}", 4294967295ul), L"4294967295");
    // Beyond 32 bits, and at the ends of both 64-bit kinds.
    EXPECT_EQ(dl::format(L"{} {}", 0u, 4294967296ull), L"0 4294967296");
    EXPECT_EQ(dl::format(L"{}", 10000000000ull), L"10000000000");
    EXPECT_EQ(dl::format(L"{}", 18446744073709551615ull), L"18446744073709551615");
    EXPECT_EQ(dl::format(L"{}", -9223372036854775807LL - 1), L"-9223372036854775808");
    EXPECT_EQ(dl::format(L"[{}]", dl::handle_text{reinterpret_cast<void *>(0xABC0)}), L"[0xabc0]");
    EXPECT_EQ(dl::format(L"[{}]", dl::handle_text{nullptr}), L"[0x0]");
    // Braces that are no placeholder stay; the header text of a trace may hold any of them.
    EXPECT_EQ(dl::format(L"x={ {a} }", 1), L"x={ {a} }");
    EXPECT_EQ(dl::format(L"{}{}", 1), L"1");
}

struct access_case {
    int type;
    const wchar_t *server;
    uint16_t port;
    unsigned access;
    const wchar_t *proxy_name;  // null: none
};

class Access : public testing::TestWithParam<access_case> {};

TEST_P(Access, ChosenFromProxyType) {
    const access_case &c = GetParam();
    dl_proxy_info proxy{};
    proxy.size = sizeof proxy;
    proxy.type = c.type;
    wcscpy(proxy.server, c.server);
    proxy.port = c.port;
    dl::session_access a = dl::choose_access(proxy);
    EXPECT_EQ(a.access_type, c.access);
    if (c.proxy_name) {
        ASSERT_TRUE(a.proxy_name.has_value());
        EXPECT_EQ(*a.proxy_name, c.proxy_name);
    } else {
        EXPECT_FALSE(a.proxy_name.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Types, Access,
                         testing::Values(access_case{0, L"proxy", 8080, 1, nullptr},
                                         access_case{1, L"proxy", 8080, 4, nullptr},
                                         access_case{2, L"proxy", 8080, 3, L"proxy:8080"},
                                         access_case{2, L"", 0, 3, L":0"},
                                         access_case{7, L"proxy", 8080, 0, nullptr},
                                         access_case{-1, L"", 0, 0, nullptr}));

TEST(Access, ServerFillingTheWholeFieldIsNotOverrun) {
    dl_proxy_info proxy{};
    proxy.size = sizeof proxy;
    proxy.type = dl_proxy_named;
    for (auto &c : proxy.server) c = L'p';
    proxy.port = 1;
    EXPECT_EQ(*dl::choose_access(proxy).proxy_name, std::wstring(256, L'p') + L":1");
}

struct plan_case {
    int verb;
    const wchar_t *path;
    const wchar_t *extra;
    const wchar_t *want_verb;
    const wchar_t *want_object;
    bool want_headers;
    const wchar_t *want_body;
};

class Plan : public testing::TestWithParam<plan_case> {};

TEST_P(Plan, VerbObjectAndBody) {
    const plan_case &c = GetParam();
    dl::request_plan p = dl::plan_request(c.verb, c.path, c.extra);
    EXPECT_EQ(p.verb, c.want_verb);
    EXPECT_EQ(p.object_name, c.want_object);
    EXPECT_EQ(p.headers.has_value(), c.want_headers);
    if (c.want_headers) {
        EXPECT_EQ(*p.headers, L"Content-Type: application/x-www-form-urlencoded\r\n");
    }
    EXPECT_EQ(p.body, c.want_body);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Plan,
    testing::Values(plan_case{1, L"/cgi-bin/update.cgi", L"?a=1&b=2", L"POST", L"/cgi-bin/update.cgi", true, L"a=1&b=2"},
                    plan_case{1, L"/x", L"", L"GET", L"/x", false, L""},
                    plan_case{1, L"/x", L"?", L"GET", L"/x", false, L""},
                    plan_case{1, L"/x", L"??", L"POST", L"/x", true, L"?"},
                    plan_case{0, L"/x", L"?a=1", L"GET", L"/x?a=1", false, L""},
                    plan_case{0, L"/x", L"?", L"GET", L"/x?", false, L""},
                    plan_case{0, L"/", L"", L"GET", L"/", false, L""}));

struct split_case {
    const char *name;
    const wchar_t *url;
    const wchar_t *host;  // null: no request can be made of the URL
    uint16_t port;
    const wchar_t *path;
    const wchar_t *extra;
};

class Split : public testing::TestWithParam<split_case> {};

TEST_P(Split, HostPortPathAndQuery) {
    const split_case &c = GetParam();
    std::optional<dl::url_parts> got = dl::split_url(c.url, 80);
    if (!c.host) {
        EXPECT_FALSE(got.has_value()) << got->host;
        return;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->host, c.host);
    EXPECT_EQ(got->port, c.port);
    EXPECT_EQ(got->path, c.path);
    EXPECT_EQ(got->extra_info, c.extra);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, Split,
    testing::Values(split_case{"path_and_query", L"http://h:81/cgi-bin/update.cgi?a=1&b=2", L"h", 81, L"/cgi-bin/update.cgi", L"?a=1&b=2"},
                    split_case{"host_alone", L"http://h", L"h", 80, L"/", L""},
                    split_case{"empty_port", L"http://h:", L"h", 80, L"/", L""},
                    // A query straight after the authority is still the query.
                    split_case{"query_without_path", L"http://h:81?x=1", L"h", 81, L"/", L"?x=1"},
                    split_case{"lone_question_mark", L"http://h?", L"h", 80, L"/", L"?"},
                    // The fragment is never part of what is sent.
                    split_case{"fragment_after_query", L"http://h/p?x=1#frag", L"h", 80, L"/p", L"?x=1"},
                    split_case{"query_inside_fragment", L"http://h/p#frag?x=1", L"h", 80, L"/p", L""},
                    split_case{"fragment_without_path", L"http://h:81#frag", L"h", 81, L"/", L""},
                    split_case{"second_query_in_fragment", L"http://h?x=1#a?b=2", L"h", 80, L"/", L"?x=1"},
                    split_case{"question_mark_in_query", L"http://h/a?b?c", L"h", 80, L"/a", L"?b?c"},
                    // An IPv6 literal loses its brackets and keeps its own colons.
                    split_case{"ipv6_with_port", L"http://[::1]:8080/x", L"::1", 8080, L"/x", L""},
                    split_case{"ipv6_with_query", L"http://[::1]/x?y=1", L"::1", 80, L"/x", L"?y=1"},
                    split_case{"ipv6_query_without_path", L"http://[fe80::1:2]?q", L"fe80::1:2", 80, L"/", L"?q"},
                    split_case{"user_and_password", L"http://user:pw@h:82/x", L"h", 82, L"/x", L""},
                    split_case{"highest_port", L"http://h:65535/", L"h", 65535, L"/", L""},
                    split_case{"port_too_high", L"http://h:65536/", nullptr, 0, nullptr, nullptr},
                    split_case{"port_zero", L"http://h:0/", nullptr, 0, nullptr, nullptr},
                    split_case{"port_not_a_number", L"http://h:8x/", nullptr, 0, nullptr, nullptr},
                    split_case{"port_of_twenty_digits", L"http://h:99999999999999999999/", nullptr, 0, nullptr, nullptr},
                    split_case{"ipv6_unclosed", L"http://[::1/x", nullptr, 0, nullptr, nullptr},
                    split_case{"ipv6_followed_by_text", L"http://[::1]x/", nullptr, 0, nullptr, nullptr},
                    split_case{"no_host", L"http:///x", nullptr, 0, nullptr, nullptr},
                    split_case{"no_host_before_query", L"http://?x=1", nullptr, 0, nullptr, nullptr},
                    split_case{"no_scheme", L"h/x", nullptr, 0, nullptr, nullptr}),
    [](const testing::TestParamInfo<split_case> &i) { return std::string(i.param.name); });

TEST(Plan, OtherVerbsAreInvalid) {
    for (int verb : {2, -1, 100}) {
        try {
            dl::plan_request(verb, L"/", L"");
            ADD_FAILURE() << verb;
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), "Argument 'verb' is set to an invalid value.");
        }
    }
}

struct progress_case {
    std::uint64_t written;
    std::uint32_t length;
    int percent;
};

class Progress : public testing::TestWithParam<progress_case> {};

TEST_P(Progress, RoundedHalfAwayFromZeroAndNotClamped) {
    EXPECT_EQ(dl::progress_percent(GetParam().written, GetParam().length), GetParam().percent);
}

INSTANTIATE_TEST_SUITE_P(Values, Progress,
                         testing::Values(progress_case{0, 0, 0}, progress_case{5000, 0, 0}, progress_case{1, 8, 13},
                                         progress_case{3, 8, 38}, progress_case{1, 3, 33}, progress_case{2, 3, 67},
                                         progress_case{100, 100, 100}, progress_case{200, 100, 200},
                                         progress_case{0xFFFFFFFFull, 0xFFFFFFFFu, 100}),
                         [](const testing::TestParamInfo<progress_case> &i) {
                             return std::to_string(i.param.written) + "_of_" + std::to_string(i.param.length);
                         });

dl::failure describe(void (*thrower)()) {
    try {
        thrower();
    } catch (...) {
        return dl::describe_current_exception();
    }
    return {99, "nothing thrown"};
}

TEST(Failure, EachKindMapsToItsResultAndText) {
    dl::failure f = describe([] { throw dl::cancelled(-1); });
    EXPECT_EQ(f.result, -1);
    EXPECT_EQ(f.text, "User canceled by -1.");

    f = describe([] { throw dl::cancelled(7); });
    EXPECT_EQ(f.text, "User canceled by 7.");

    f = describe([] { throw std::invalid_argument("Argument 'url' is null or empty."); });
    EXPECT_EQ(f.result, 2);
    EXPECT_EQ(f.text, "Argument 'url' is null or empty.");

    f = describe([] { dl::throw_error(ERROR_WINHTTP_TIMEOUT, "WinHttpSendRequest() failed"); });
    EXPECT_EQ(f.result, 4);
    EXPECT_EQ(f.text.rfind("12002) WinHttpSendRequest() failed: ", 0), 0u) << f.text;

    f = describe([] { dl::throw_error(WSAETIMEDOUT, "WinHttpQueryDataAvailable() failed"); });
    EXPECT_EQ(f.result, 4);
    EXPECT_EQ(f.text.rfind("10060) WinHttpQueryDataAvailable() failed: ", 0), 0u) << f.text;

    f = describe([] { dl::throw_error(ERROR_WINHTTP_NAME_NOT_RESOLVED, "WinHttpSendRequest() failed"); });
    EXPECT_EQ(f.result, 3);

    f = describe([] { dl::throw_error(ERROR_WINHTTP_CANNOT_CONNECT, "WinHttpSendRequest() failed"); });
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(f.text.rfind("12029) ", 0), 0u);

    f = describe([] { throw std::runtime_error("The web server returned error response code 404."); });
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(f.text, "The web server returned error response code 404.");

    f = describe([] { throw 42; });
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(f.text, "An unknown exception has occurred.");
}

TEST(Failure, SystemTextComesFromTheSystemOrIsUnknown) {
    EXPECT_FALSE(dl::windows_category().message(ERROR_DISK_FULL).empty());
    EXPECT_NE(dl::windows_category().message(ERROR_DISK_FULL), "unknown error");
    EXPECT_EQ(dl::windows_category().message(0x2FFFFFFF), "unknown error");
}

}  // namespace
