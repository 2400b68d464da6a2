/*
 * Turns the caller's arguments into what a transfer asks of WinHTTP: the session access type and
 * proxy name, the request's verb, object name, headers and body, the argument checks, and the
 * progress figure. No function keeps state, and the only failure raised is std::invalid_argument.
 */
#include "request_plan.h"

#include <cmath>
#include <stdexcept>

#include "trace_format.h"

namespace dl {

session_access choose_access(const dl_proxy_info &proxy) {
    switch (proxy.type) {
    case dl_proxy_none:
        return {access_no_proxy, std::nullopt};
    case dl_proxy_auto:
        return {access_automatic, std::nullopt};
    case dl_proxy_named: {
        // The record may come without a terminator inside the array.
        std::wstring_view server(proxy.server, wcsnlen(proxy.server, sizeof proxy.server / sizeof proxy.server[0]));
        // Example: server "proxy" with port 8080 gives "proxy:8080"; the port is widened to
        // unsigned so it prints as a number.
        return {access_named_proxy, format(L"{}:{}", server, static_cast<unsigned>(proxy.port))};
    }
    // An unknown type value falls back to WinHTTP's default access instead of failing.
    default:
        return {access_default, std::nullopt};
    }
}

request_plan plan_request(int verb, std::wstring_view path, std::wstring_view extra_info) {
    if (verb != dl_http_verb_get && verb != dl_http_verb_post)
        throw std::invalid_argument("Argument 'verb' is set to an invalid value.");
    if (verb == dl_http_verb_post) {
        std::wstring_view query = extra_info;
        if (!query.empty() && query.front() == L'?') query.remove_prefix(1);
        if (!query.empty())
            return {L"POST", std::wstring(path), std::wstring(L"Content-Type: application/x-www-form-urlencoded\r\n"),
                    std::wstring(query)};
    }
    // A POST without a query (none, or a lone "?") becomes a GET of the bare path.
    std::wstring object(path);
    // For a GET the query keeps its "?": "/p" and "?x=1" give "/p?x=1".
    if (verb == dl_http_verb_get) object += extra_info;
    return {L"GET", object, std::nullopt, std::wstring()};
}

void check_arguments(const wchar_t *agent, const wchar_t *url, const dl_proxy_info *proxy,
                     const wchar_t *filename, dl_callback callback) {
    if (!agent || !*agent) throw std::invalid_argument("Argument 'agent' is null or empty.");
    if (!url || !*url) throw std::invalid_argument("Argument 'url' is null or empty.");
    if (!proxy) throw std::invalid_argument("Argument 'proxy' is null.");
    // Only a smaller size is refused; a larger record passes.
    if (proxy->size < DL_PROXY_INFO_SIZE) throw std::invalid_argument("dl_proxy_info::size is not the expected value.");
    if (!filename || !*filename) throw std::invalid_argument("Argument 'filename' is null or empty.");
    if (!callback) throw std::invalid_argument("Argument 'callback' is null.");
}

int progress_percent(std::uint64_t written, std::uint32_t content_length) {
    if (content_length == 0) return 0;
    // A zero length returns before the division; 1023 of 2048 is 49.95, which rounds to 50.
    return static_cast<int>(std::round(static_cast<double>(written) / content_length * 100.0));
}

}  // namespace dl
