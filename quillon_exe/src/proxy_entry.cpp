/*
 * Matches a proxy entry by hand in one forward pass: an optional scheme, then host characters,
 * then an optional port that must start with a digit, then any rest that holds no line terminator.
 */
#include "proxy_entry.h"

#include <climits>

namespace {

bool host_char(wchar_t c) {
    return c == L'-' || c == L'.' || (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// What "." of the expression does not match.
bool line_terminator(wchar_t c) { return c == L'\n' || c == L'\r' || c == 0x2028 || c == 0x2029; }

std::optional<ProxyEntry> match_from(std::wstring_view entry, std::size_t i) {
    const std::size_t host_start = i;
    while (i < entry.size() && host_char(entry[i])) ++i;
    if (i == host_start) return std::nullopt;
    ProxyEntry out{std::wstring(entry.substr(host_start, i - host_start)), std::nullopt};
    // A colon with no digit after it starts no port: "host:x" keeps "host" as the host, and ":x"
    // is taken as the trailing anything.
    if (i + 1 < entry.size() && entry[i] == L':' && entry[i + 1] >= L'0' && entry[i + 1] <= L'9') {
        long long port = 0;
        bool too_big = false;
        for (++i; i < entry.size() && entry[i] >= L'0' && entry[i] <= L'9'; ++i) {
            port = port * 10 + (entry[i] - L'0');
            // The value is clamped so a long run of digits cannot overflow; the loop still reads
            // every digit before the entry is refused.
            if (port > INT_MAX) {
                too_big = true;
                port = INT_MAX;
            }
        }
        if (too_big) return std::nullopt;
        out.port = static_cast<int>(port);
    }
    // The trailing "." cannot cross a line break, so any terminator after the port makes the whole
    // entry fail.
    for (; i < entry.size(); ++i)
        if (line_terminator(entry[i])) return std::nullopt;
    return out;
}

}  // namespace

std::optional<ProxyEntry> MatchProxyEntry(std::wstring_view entry) {
    for (std::wstring_view scheme : {std::wstring_view(L"http://"), std::wstring_view(L"https://")})
        if (entry.size() > scheme.size() && entry.substr(0, scheme.size()) == scheme && host_char(entry[scheme.size()]))
            return match_from(entry, scheme.size());
    // The prefix is optional: without a host after it, "http" itself is the host.
    return match_from(entry, 0);
}
