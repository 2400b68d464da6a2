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
#include "resume_rules.h"
#include "trace_format.h"
#include "url_parts.h"

namespace {

// format_to replaces the text already in the string rather than appending to it. "{}" takes the
// arguments in order, while "{0}" and "{1}" pick them by index and may repeat. A null wide string
// prints as "(null)".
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
    // handle_text prints the pointer in lowercase hex after "0x", and null as "0x0".
    EXPECT_EQ(dl::format(L"[{}]", dl::handle_text{reinterpret_cast<void *>(0xABC0)}), L"[0xabc0]");
    EXPECT_EQ(dl::format(L"[{}]", dl::handle_text{nullptr}), L"[0x0]");
    // Braces that are no placeholder stay; the header text of a trace may hold any of them.
    EXPECT_EQ(dl::format(L"x={ {a} }", 1), L"x={ {a} }");
    // A placeholder left without an argument prints nothing, so the second "{}" vanishes.
    EXPECT_EQ(dl::format(L"{}{}", 1), L"1");
}

// One row per proxy type: the fields put into dl_proxy_info, and the access type and proxy name
// expected from choose_access.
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
    // wcscpy needs a terminated source that fits in server; every row's text is short.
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

// Traced rows: type 0 gives access 1 and type 1 gives 4, both without a name. Only type 2 gives a
// name, built as server, ":" and port even when both are empty, hence ":0". Types 7 and -1 fall to
// 0.
INSTANTIATE_TEST_SUITE_P(Types, Access,
                         testing::Values(access_case{0, L"proxy", 8080, 1, nullptr},
                                         access_case{1, L"proxy", 8080, 4, nullptr},
                                         access_case{2, L"proxy", 8080, 3, L"proxy:8080"},
                                         access_case{2, L"", 0, 3, L":0"},
                                         access_case{7, L"proxy", 8080, 0, nullptr},
                                         access_case{-1, L"", 0, 0, nullptr}));

// The for loop fills every character of server, leaving no terminator. The expected name of 256
// 'p' and ":1" shows that choose_access reads no further than the field.
TEST(Access, ServerFillingTheWholeFieldIsNotOverrun) {
    dl_proxy_info proxy{};
    proxy.size = sizeof proxy;
    proxy.type = dl_proxy_named;
    for (auto &c : proxy.server) c = L'p';
    proxy.port = 1;
    EXPECT_EQ(*dl::choose_access(proxy).proxy_name, std::wstring(256, L'p') + L":1");
}

// Verb, path and query go in. Out come the verb, the object name, whether the form Content-Type
// header is added, and the body.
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

// name becomes the test's name through the generator at the end of the instantiation.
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
    // The default port is 80, so rows whose URL names no port, or ends at "host:", expect 80.
    std::optional<dl::url_parts> got = dl::split_url(c.url, 80);
    if (!c.host) {
        // The message is only streamed when the expectation fails, that is when got holds a value,
        // so reading got->host is then allowed.
        EXPECT_FALSE(got.has_value()) << got->host;
        return;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->host, c.host);
    EXPECT_EQ(got->port, c.port);
    EXPECT_EQ(got->path, c.path);
    EXPECT_EQ(got->extra_info, c.extra);
}

// Rows with a null host must give nullopt. These include ports of 65536 and 0, a digit followed by
// a letter, a 20-digit port, an unclosed or text-followed IPv6 literal, and an empty host before
// "/" or "?".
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

// Every verb other than 0 and 1 must throw invalid_argument with this fixed text; ADD_FAILURE
// marks a verb that returned instead.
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

// Traced rows: 1 of 8 is 12.5 and rounds to 13, 3 of 8 is 37.5 and gives 38, 1 of 3 gives 33 and 2
// of 3 gives 67. A zero length gives 0 whatever was written, and 200 of 100 stays 200. The last
// row gives 100, so written times 100 must be held beyond 32 bits.
TEST_P(Progress, RoundedHalfAwayFromZeroAndNotClamped) {
    EXPECT_EQ(dl::progress_percent(GetParam().written, GetParam().length), GetParam().percent);
}

INSTANTIATE_TEST_SUITE_P(Values, Progress,
                         testing::Values(progress_case{0, 0, 0}, progress_case{5000, 0, 0}, progress_case{1, 8, 13},
                                         progress_case{3, 8, 38}, progress_case{1, 3, 33}, progress_case{2, 3, 67},
                                         progress_case{100, 100, 100}, progress_case{200, 100, 200},
                                         progress_case{0xFFFFFFFFull, 0xFFFFFFFFu, 100}),
                         [](const testing::TestParamInfo<progress_case> &i) {
                             // The test name reads as, for example, "1_of_8".
                             return std::to_string(i.param.written) + "_of_" + std::to_string(i.param.length);
                         });

// describe_current_exception is called inside the catch, where the thrown exception is still
// current. A thrower that returns yields result 99 and "nothing thrown", so the expectations that
// follow fail visibly.
dl::failure describe(void (*thrower)()) {
    try {
        thrower();
    } catch (...) {
        return dl::describe_current_exception();
    }
    return {99, "nothing thrown"};
}

// Traced mapping: cancelled(n) gives result -1 and "User canceled by n.". invalid_argument gives 2
// with its own text. The timeout codes 12002 and 10060 give 4, 12007 gives 3 and 12029 gives 1. A
// runtime_error gives 1 with its text, and a thrown int gives 1 with a generic text.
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
    // rfind with position 0 is a starts-with test: the code, ") ", the context and ": " must lead,
    // while the system text after them is left unchecked.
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

// A known code gets a non-empty text from the system, and a code the system has no text for gets
// "unknown error".
TEST(Failure, SystemTextComesFromTheSystemOrIsUnknown) {
    EXPECT_FALSE(dl::windows_category().message(ERROR_DISK_FULL).empty());
    EXPECT_NE(dl::windows_category().message(ERROR_DISK_FULL), "unknown error");
    EXPECT_EQ(dl::windows_category().message(0x2FFFFFFF), "unknown error");
}

// Response heads as WinHTTP gives them: the status line, then the headers.
std::wstring head_with(const std::wstring &lines) {
    // The lines go between Content-Length and Server, so the header being looked for is never
    // first or last, and the head ends in a blank line.
    return L"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n" + lines + L"Server: test\r\n\r\n";
}

struct validator_case {
    const char *name;
    const wchar_t *lines;
    const wchar_t *validator;  // null: no resume
};

class Validator : public testing::TestWithParam<validator_case> {};

// A strong ETag wins over Last-Modified in either order. Header names match in any case but only
// as whole names, and the spaces around a value are trimmed. A weak or malformed ETag refuses the
// resume even when a Last-Modified follows it. A repeated header, an empty date or a date with a
// control character refuses as well.
TEST_P(Validator, StrongETagElseLastModified) {
    const validator_case &c = GetParam();
    std::optional<std::wstring> v = dl::choose_validator(head_with(c.lines));
    if (c.validator) {
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, c.validator);
    } else {
        // *v is only printed on failure, when v holds a value.
        EXPECT_FALSE(v.has_value()) << testing::PrintToString(*v);
    }
}

// The same text as the Last-Modified values in the rows, so date_alone expects it back unchanged.
const wchar_t *const date = L"Sat, 12 Dec 2026 10:00:00 GMT";

INSTANTIATE_TEST_SUITE_P(
    Heads, Validator,
    testing::Values(
        validator_case{"etag", L"ETag: \"abc-1\"\r\n", L"\"abc-1\""},
        validator_case{"etag_any_case_and_spaces", L"etag:   \"x\"  \r\n", L"\"x\""},
        validator_case{"etag_before_date", L"Last-Modified: Sat, 12 Dec 2026 10:00:00 GMT\r\nETag: \"e\"\r\n",
                       L"\"e\""},
        validator_case{"date_alone", L"Last-Modified: Sat, 12 Dec 2026 10:00:00 GMT\r\n", date},
        validator_case{"none", L"", nullptr},
        validator_case{"weak_etag", L"ETag: W/\"abc\"\r\nLast-Modified: Sat, 12 Dec 2026 10:00:00 GMT\r\n",
                       nullptr},
        validator_case{"unquoted_etag", L"ETag: abc\r\n", nullptr},
        validator_case{"etag_quoted_at_the_end_only", L"ETag: abc\"\r\n", nullptr},
        validator_case{"etag_with_inner_quote", L"ETag: \"a\"b\"\r\n", nullptr},
        validator_case{"etag_with_space", L"ETag: \"a b\"\r\n", nullptr},
        validator_case{"etag_not_ascii", L"ETag: \"\u00e9\"\r\n", nullptr},
        validator_case{"etag_lone_quote", L"ETag: \"\r\n", nullptr},
        validator_case{"etag_twice", L"ETag: \"a\"\r\nETag: \"a\"\r\n", nullptr},
        validator_case{"etag_twice_with_a_date", L"ETag: \"a\"\r\nLast-Modified: x\r\nETag: \"b\"\r\n", nullptr},
        validator_case{"date_twice", L"Last-Modified: x\r\nLast-Modified: x\r\n", nullptr},
        validator_case{"date_empty", L"Last-Modified:\r\n", nullptr},
        validator_case{"date_with_control", L"Last-Modified: Sat\x01\r\n", nullptr},
        validator_case{"name_as_a_prefix_only", L"ETagged: \"a\"\r\nX-ETag: \"b\"\r\n", nullptr}),
    [](const testing::TestParamInfo<validator_case> &i) { return std::string(i.param.name); });

// A quote, 254 characters and a quote make 256 and are accepted; the insert makes 257, which is
// refused.
TEST(Validator, LongerThan256IsRefused) {
    std::wstring tag = L"\"" + std::wstring(254, L'a') + L"\"";
    EXPECT_TRUE(dl::choose_validator(head_with(L"ETag: " + tag + L"\r\n")).has_value());
    tag.insert(1, L"a");
    EXPECT_FALSE(dl::choose_validator(head_with(L"ETag: " + tag + L"\r\n")).has_value());
}

// A status of 0 stands for a head without a status. has_length and length give the Content-Length,
// if any.
struct range_case {
    const char *name;
    unsigned long status;
    const wchar_t *lines;
    bool has_length;
    unsigned long length;
    dl::resume_answer answer;
};

class RangeAnswer : public testing::TestWithParam<range_case> {};

// The rest of a 1000-byte body from byte 400.
TEST_P(RangeAnswer, GoesOnOnlyWithExactlyTheRest) {
    // Bytes 400 to 999 were asked of a 1000-byte body. go_on needs 206 with a Content-Range of
    // exactly 400-999/1000, and a Content-Length of 600 when one is given.
    const range_case &c = GetParam();
    dl::answer_head head;
    head.has_status = c.status != 0;
    head.status = c.status;
    head.has_length = c.has_length;
    head.length = c.length;
    EXPECT_EQ(dl::judge_resume_answer(head, head_with(c.lines), 400, 1000), c.answer);
}

using dl::resume_answer;
// 200 means the server sent a whole body, so the answer is start_again whatever its length. Any
// range that differs in first, last or total, an unknown total "*", a missing or repeated
// Content-Range, another status, or no status gives refused.
INSTANTIATE_TEST_SUITE_P(
    Answers, RangeAnswer,
    testing::Values(
        range_case{"the_rest", 206, L"Content-Range: bytes 400-999/1000\r\n", true, 600, resume_answer::go_on},
        range_case{"the_rest_length_unsaid", 206, L"content-range: bytes 400-999/1000\r\n", false, 0,
                   resume_answer::go_on},
        range_case{"whole_body", 200, L"", true, 1000, resume_answer::start_again},
        range_case{"new_body_of_other_size", 200, L"", true, 5, resume_answer::start_again},
        range_case{"starts_early", 206, L"Content-Range: bytes 300-999/1000\r\n", true, 700,
                   resume_answer::refused},
        range_case{"starts_early_length_unsaid", 206, L"Content-Range: bytes 300-999/1000\r\n", false, 0,
                   resume_answer::refused},
        range_case{"starts_late", 206, L"Content-Range: bytes 401-999/1000\r\n", true, 599, resume_answer::refused},
        range_case{"other_total", 206, L"Content-Range: bytes 400-1000/1001\r\n", true, 601,
                   resume_answer::refused},
        range_case{"total_grew", 206, L"Content-Range: bytes 400-999/1001\r\n", true, 600, resume_answer::refused},
        range_case{"stops_short", 206, L"Content-Range: bytes 400-998/1000\r\n", true, 599, resume_answer::refused},
        range_case{"length_disagrees", 206, L"Content-Range: bytes 400-999/1000\r\n", true, 700,
                   resume_answer::refused},
        range_case{"total_unknown", 206, L"Content-Range: bytes 400-999/*\r\n", true, 600, resume_answer::refused},
        range_case{"no_content_range", 206, L"", true, 600, resume_answer::refused},
        range_case{"content_range_twice", 206,
                   L"Content-Range: bytes 400-999/1000\r\nContent-Range: bytes 400-999/1000\r\n", true, 600,
                   resume_answer::refused},
        range_case{"not_satisfiable", 416, L"Content-Range: bytes */1000\r\n", true, 0, resume_answer::refused},
        range_case{"not_modified", 304, L"", false, 0, resume_answer::refused},
        range_case{"server_error", 500, L"", true, 10, resume_answer::refused},
        range_case{"no_status", 0, L"Content-Range: bytes 400-999/1000\r\n", true, 600, resume_answer::refused}),
    [](const testing::TestParamInfo<range_case> &i) { return std::string(i.param.name); });

struct content_range_case {
    const wchar_t *text;
    bool valid;
    std::uint64_t first, last, total;
};

class ContentRange : public testing::TestWithParam<content_range_case> {};

TEST_P(ContentRange, StrictDecimalFirstLastTotal) {
    const content_range_case &c = GetParam();
    std::optional<dl::content_range> r = dl::parse_content_range(c.text);
    ASSERT_EQ(r.has_value(), c.valid);
    if (r) {
        EXPECT_EQ(r->first, c.first);
        EXPECT_EQ(r->last, c.last);
        EXPECT_EQ(r->total, c.total);
    }
}

// Only lowercase "bytes" and one space, then plain digits, are taken, with first at most last and
// last below total. Nineteen digits still fit a 64-bit value, but the 20-digit total is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, ContentRange,
    testing::Values(content_range_case{L"bytes 0-0/1", true, 0, 0, 0 + 1},
                    content_range_case{L"bytes 400-999/1000", true, 400, 999, 1000},
                    content_range_case{L"bytes 4294967296-9999999999/10000000000", true, 4294967296ull,
                                       9999999999ull, 10000000000ull},
                    content_range_case{L"bytes 0-9999999999999999998/9999999999999999999", true, 0,
                                       9999999999999999998ull, 9999999999999999999ull},
                    content_range_case{L"bytes 0-1/99999999999999999999", false},  // 20 digits
                    content_range_case{L"bytes 5-4/10", false}, content_range_case{L"bytes 0-10/10", false},
                    content_range_case{L"bytes -5/10", false}, content_range_case{L"bytes 1-/10", false},
                    content_range_case{L"bytes +1-5/10", false}, content_range_case{L"bytes 1 -5/10", false},
                    content_range_case{L"bytes 1-5/", false}, content_range_case{L"bytes 1-5", false},
                    content_range_case{L"bytes 1/5-10", false}, content_range_case{L"items 1-5/10", false},
                    content_range_case{L"Bytes 1-5/10", false}, content_range_case{L"bytes=1-5/10", false},
                    content_range_case{L"", false}));

// Waits double from 1000 ms over the three allowed resumes: 1000, 2000, 4000. Only the first list
// of codes counts as a broken line that may be resumed.
TEST(ResumeLimits, WaitsDoubleAndOnlyBrokenLinesCount) {
    EXPECT_EQ(dl::max_resumes, 3u);
    EXPECT_EQ(dl::resume_wait_ms(1), 1000u);
    EXPECT_EQ(dl::resume_wait_ms(2), 2000u);
    EXPECT_EQ(dl::resume_wait_ms(3), 4000u);
    for (unsigned long code : {12030ul, 12002ul, 10053ul, 10054ul, 10060ul})
        EXPECT_TRUE(dl::is_broken_line(code)) << code;
    // The server's or the disk's fault, or a name or certificate problem: not a line that broke.
    for (unsigned long code : {0ul, 112ul, 12007ul, 12029ul, 12152ul, 12175ul, 10061ul})
        EXPECT_FALSE(dl::is_broken_line(code)) << code;
}

}  // namespace
