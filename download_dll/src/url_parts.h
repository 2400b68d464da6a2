// The parts of a URL a request is built from. WinHttpCrackUrl checks the
// URL, but its split cannot be trusted: under Wine it drops a query that
// follows the authority directly, keeps a fragment inside the path or the
// query, and takes an IPv6 literal's "[" for the host name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dl {

struct url_parts {
    std::wstring host;        // an IPv6 literal without its brackets
    std::uint16_t port;       // the default port when the URL names none
    std::wstring path;        // "/" when the URL has none
    std::wstring extra_info;  // the query with its "?", or empty; never the fragment
};

// Splits an absolute "scheme://authority/path?query#fragment" URL. The
// fragment belongs to the client and is dropped. Nothing for what no request
// can be made of: no authority or host, an unclosed "[", a port that is not
// a number from 1 to 65535.
std::optional<url_parts> split_url(std::wstring_view url, std::uint16_t default_port);

}  // namespace dl
