/*
 * Splits an absolute URL into host, port, path and query by searching string_view slices, copying
 * only into the url_parts it returns. The fragment is cut first, so neither path nor query can see
 * it. The authority then ends at the first "/" or "?", loses everything up to its last "@", and is
 * split into host and port, with a bracketed IPv6 literal handled apart. Any shape that cannot
 * give a request yields nullopt.
 */
#include "url_parts.h"


namespace dl {

std::optional<url_parts> split_url(std::wstring_view url, std::uint16_t default_port) {
    std::size_t scheme_end = url.find(L"://");
    if (scheme_end == std::wstring_view::npos) return std::nullopt;
    std::wstring_view rest = url.substr(scheme_end + 3);

    // The fragment is for the client alone: nothing of it is sent.
    rest = rest.substr(0, rest.find(L'#'));

    std::size_t authority_end = rest.find_first_of(L"/?");
    std::wstring_view authority = rest.substr(0, authority_end);
    std::wstring_view tail = authority_end == std::wstring_view::npos ? std::wstring_view() : rest.substr(authority_end);
    // The last "@" is used, so in "user:pw@h:82" the colon of the password is gone before the port
    // search.
    if (std::size_t at = authority.rfind(L'@'); at != std::wstring_view::npos) authority.remove_prefix(at + 1);

    url_parts parts;
    std::wstring_view port_text;
    bool has_port = false;
    if (!authority.empty() && authority.front() == L'[') {
        std::size_t close = authority.find(L']');
        if (close == std::wstring_view::npos) return std::nullopt;
        parts.host = authority.substr(1, close - 1);
        std::wstring_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != L':') return std::nullopt;
            has_port = true;
            port_text = after.substr(1);
        }
    } else {
        // Without a colon, substr(0, npos) keeps the whole authority as the host.
        std::size_t colon = authority.rfind(L':');
        parts.host = authority.substr(0, colon);
        if (colon != std::wstring_view::npos) {
            has_port = true;
            port_text = authority.substr(colon + 1);
        }
    }
    if (parts.host.empty()) return std::nullopt;

    parts.port = default_port;
    if (has_port && !port_text.empty()) {  // "host:" means the default port
        unsigned long value = 0;
        for (wchar_t c : port_text) {
            // The check comes before the multiply: once the value passes 65535 the next digit
            // stops the loop, so a 20-digit port never overflows.
            if (c < L'0' || c > L'9' || value > 65535) return std::nullopt;
            value = value * 10 + static_cast<unsigned long>(c - L'0');
        }
        // The check after the loop catches a last digit that pushed the value past 65535, and also
        // rejects a port of 0.
        if (value == 0 || value > 65535) return std::nullopt;
        parts.port = static_cast<std::uint16_t>(value);
    }

    std::size_t query = tail.find(L'?');
    parts.path = tail.substr(0, query);
    if (parts.path.empty()) parts.path = L"/";  // "http://host?x=1" asks for the root
    if (query != std::wstring_view::npos) parts.extra_info = tail.substr(query);
    return parts;
}

}  // namespace dl
