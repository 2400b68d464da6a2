/*
 * Parses the update answer, a text of key=value lines, into a list of updaters with their files,
 * plus warn, result and bus_url; each line passes through LineToShiftJis and then FromAnsi before
 * it is read. A title line opens a new updater, url lines append files to the latest updater, and
 * size or sha256 lines fill in its latest file, so the lines must come in that order. parse stops
 * at the first bad line with a negative code and keeps what it had built; load reads a whole file
 * into memory and hands it to parse. Both URL checks rest on WinHttpCrackUrl.
 */
#include "update_dat.h"

#include <windows.h>
#include <winhttp.h>

#include <fstream>
#include <iterator>
#include <new>

#include "japanese_text.h"
#include "text_convert.h"

namespace {

// Optional leading blanks, then decimal digits; what follows is ignored.
bool parse_size(const std::wstring &text, std::uint32_t &size) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, ++digits) {
        value = value * 10 + static_cast<unsigned>(text[i] - L'0');
        // Checked per digit so the 64-bit value never wraps: "4294967295" is accepted, and
        // "4294967296" fails on its last digit.
        if (value > 0xFFFFFFFFull) return false;
    }
    // " 12kB" gives 12; text with no leading digit gives false.
    if (digits == 0) return false;
    size = static_cast<std::uint32_t>(value);
    return true;
}

// Exactly 64 hex digits, kept in lower case.
bool parse_sha256(const std::wstring &text, std::wstring &hex) {
    if (text.size() != 64) return false;
    // Built in a local so hex is left unchanged when a later character is rejected.
    std::wstring out;
    for (wchar_t c : text) {
        if (c >= L'A' && c <= L'F') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
        out += c;
    }
    hex = out;
    return true;
}

}  // namespace

bool IsWellFormedUrl(const std::wstring &url) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // Nonzero lengths with null pointers make WinHttpCrackUrl point into url instead of copying
    // the parts.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = static_cast<DWORD>(-1);
    return !url.empty() && WinHttpCrackUrl(url.c_str(), 0, 0, &parts) && parts.dwHostNameLength > 0;
}

bool IsHttpsUrl(const std::wstring &url) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = static_cast<DWORD>(-1);
    return !url.empty() && WinHttpCrackUrl(url.c_str(), 0, 0, &parts) && parts.nScheme == INTERNET_SCHEME_HTTPS;
}

void update_dat::reset() {
    over_https = false;
    updaters.clear();
    warn.clear();
    result = L'9';
    bus_url.clear();
}

int update_dat::load(const std::wstring &path) {
    reset();
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) return -2;
    try {
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return parse(bytes);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int update_dat::parse(const std::string &bytes) {
    reset();
    try {
        std::size_t start = 0;
        while (start < bytes.size()) {
            std::size_t end = bytes.find('\n', start);
            if (end == std::string::npos) end = bytes.size();
            std::string raw = bytes.substr(start, end - start);
            start = end + 1;
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            // Lines are split on LF with a trailing CR dropped, so CRLF files parse too; blank
            // lines are skipped.
            if (raw.empty()) continue;

            const std::wstring line = FromAnsi(LineToShiftJis(raw));
            const std::size_t equals = line.find(L'=');
            // A line without '=' becomes a key with an empty value; keys matched by no branch
            // below are ignored.
            const std::wstring key = line.substr(0, equals);
            const std::wstring value = equals == std::wstring::npos ? std::wstring() : line.substr(equals + 1);

            if (key == L".wran") {
                warn = value;
            } else if (key == L"result") {
                if (value.size() != 1) return -6;
                result = value[0];
            } else if (key == L"title") {
                updaters.push_back(updater{value, {}, false});
            } else if (key == L"url") {
                if (updaters.empty()) return -3;
                if (!IsWellFormedUrl(value)) return -8;
                updaters.back().files.push_back(file{value, 0, {}});
            } else if (key == L"size") {
                if (updaters.empty()) return -3;
                if (updaters.back().files.empty()) return -4;
                file &last = updaters.back().files.back();
                // A nonzero size means one was already given for this file.
                if (last.size != 0) return -5;
                if (!parse_size(value, last.size)) return -1;
            } else if (key == L"sha256") {
                if (updaters.empty()) return -3;
                if (updaters.back().files.empty()) return -4;
                file &last = updaters.back().files.back();
                if (!last.sha256.empty() || !parse_sha256(value, last.sha256)) return -9;
            } else if (key == L"bus_url") {
                if (updaters.empty()) return -3;
                if (!IsWellFormedUrl(value)) return -7;
                bus_url = value;
                // bus_url is kept once for the whole answer, the last such line winning, while the
                // flag marks the updater it followed.
                updaters.back().bus = true;
            }
        }
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}
