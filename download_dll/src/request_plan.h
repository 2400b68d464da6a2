// What one transfer asks of WinHTTP, decided from the caller's arguments
// before any handle exists: session access type, verb, object name, body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "download.h"

namespace dl {

// WinHTTP access types as the session trace shows them.
enum : unsigned {
    access_default = 0,
    access_no_proxy = 1,
    access_named_proxy = 3,
    access_automatic = 4
};

struct session_access {
    unsigned access_type;
    std::optional<std::wstring> proxy_name;  // "server:port", only for a named proxy
};

session_access choose_access(const dl_proxy_info &proxy);

struct request_plan {
    std::wstring verb;                    // "GET" or "POST"
    std::wstring object_name;
    std::optional<std::wstring> headers;  // only for POST
    std::wstring body;                    // POST body before conversion to the ANSI code page
};

// Throws std::invalid_argument for a verb other than GET or POST.
// A POST whose query is empty goes out as a GET of the bare path.
request_plan plan_request(int verb, std::wstring_view path, std::wstring_view extra_info);

// Argument checks in their fixed order; throws std::invalid_argument.
void check_arguments(const wchar_t *agent, const wchar_t *url, const dl_proxy_info *proxy,
                     const wchar_t *filename, dl_callback callback);

// Bytes written so far against the announced length, rounded half away from
// zero; 0 when the length is unknown. Not clamped: a longer body goes past 100.
int progress_percent(std::uint64_t written, std::uint32_t content_length);

}  // namespace dl
