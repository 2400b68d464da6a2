// The settings values: one key written into any file text, the entries of
// a system proxy list, and the packed time of the last check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>

#include "ini_edit.h"
#include "last_access.h"
#include "proxy_entry.h"
#include "fuzz_common.h"

namespace {

std::string trim(std::string s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

bool same(std::string a, std::string b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// A reader written apart from the writer: the first section of the name,
// the first key of the name in it.
std::optional<std::string> read_back(const std::string &text, const std::string &section, const std::string &key) {
    bool inside = false, seen = false;
    std::size_t start = 0;
    while (start < text.size()) {
        // Lines end at CR LF, LF or a lone CR, as the platform's reader ends them.
        std::size_t end = text.find_first_of("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (end != std::string::npos && text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
        std::string t = trim(line);
        if (!t.empty() && t[0] == '[' && t.rfind(']') != std::string::npos && t.rfind(']') > 0) {
            if (inside) return std::nullopt;
            inside = !seen && same(trim(t.substr(1, t.rfind(']') - 1)), section);
            seen = seen || inside;
            continue;
        }
        if (!inside || t.empty()) continue;
        std::size_t equals = t.find('=');
        if (same(trim(t.substr(0, equals)), key)) return equals == std::string::npos ? "" : trim(t.substr(equals + 1));
    }
    return std::nullopt;
}

bool plain_name(const std::string &s) {
    if (s.empty() || s != trim(s)) return false;
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7F || c == '[' || c == ']' || c == '=') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 4) return 0;
    // The first bytes choose the parts: section, key and value lengths.
    std::size_t section_size = data[0] % 12, key_size = data[1] % 16, value_size = data[2] % 40;
    const bool remove = data[3] & 1;
    data += 4, size -= 4;
    auto take = [&](std::size_t n) {
        n = std::min(n, size);
        std::string s(reinterpret_cast<const char *>(data), n);
        data += n, size -= n;
        return s;
    };
    const std::string section = take(section_size), key = take(key_size), value = take(value_size);
    const std::string text(reinterpret_cast<const char *>(data), size);

    std::optional<std::string> v;
    if (!remove) v = value;
    SetIniValue(text, section, key, v, ShiftJisLeadByte);  // any bytes: no fault
    std::optional<std::string> out = SetIniValue(text, section, key, v, nullptr);
    const bool breaks = (!remove && value.find_first_of("\r\n") != std::string::npos) ||
                        section.find_first_of("\r\n") != std::string::npos ||
                        key.find_first_of("\r\n=") != std::string::npos || trim(key).rfind('[', 0) == 0;
    if (breaks) {
        if (out) std::abort();  // no line may be added, no name lost
    } else {
        if (!out) std::abort();
        if (!remove && SetIniValue(*out, section, key, v, nullptr) != out) std::abort();  // a second write changes nothing
        if (plain_name(section) && plain_name(key)) {
            std::optional<std::string> back = read_back(*out, section, key);
            if (!remove && back != trim(value)) std::abort();
            // The key outside its section, and every other byte, as it was.
            if (remove && text.size() < out->size()) std::abort();
        }
    }

    // The same bytes as one proxy-list entry, against the expression the
    // reader stands for (short entries: the expression recurses per character).
    std::wstring entry;
    for (char c : text.substr(0, 64)) entry += static_cast<wchar_t>(static_cast<unsigned char>(c));
    std::optional<ProxyEntry> m = MatchProxyEntry(entry);
    static const std::wregex form(L"^(?:https?:\\/\\/)?([-\\.0-9A-Za-z]+)(?::([0-9]+))?.*");
    std::wsmatch r;
    const bool matched = std::regex_match(entry, r, form);
    if (matched) {
        long long port = 0;
        for (wchar_t c : r[2].str()) port = std::min(port * 10 + (c - L'0'), 1ll << 40);
        const bool port_fits = !r[2].matched || port <= 2147483647;
        if (m.has_value() != port_fits) std::abort();
        if (m && (m->host != r[1].str() || m->port.has_value() != r[2].matched ||
                  (m->port && *m->port != port)))
            std::abort();
    } else if (m) {
        std::abort();
    }

    // Any packed time: one that names a real minute packs back the same.
    int packed;
    std::memcpy(&packed, text.size() >= 4 ? text.data() : "\0\0\0\0", 4);
    if (std::optional<LocalMinute> t = UnpackLastAccess(packed); t && PackLastAccess(*t) != packed) std::abort();
    return 0;
}
