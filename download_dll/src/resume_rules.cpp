/*
 * Decides from header text alone whether a broken body may be asked for again and whether the
 * answer continues it. find_header reads the raw CRLF header block for both choose_validator,
 * which picks the If-Range value, and judge_resume_answer, which holds a 206 to the exact offset
 * and total through parse_content_range.
 */
#include "resume_rules.h"

#include <windows.h>
#include <winhttp.h>

namespace dl {

// n counts from 1: 1 gives 1000 ms, 2 gives 2000, 3 gives 4000.
unsigned resume_wait_ms(unsigned n) { return 1000u << (n - 1); }

// Any code not listed, 0 included, counts as a fault of the server or the answer, not of the line.
bool is_broken_line(unsigned long code) {
    switch (code) {
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_TIMEOUT:
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAETIMEDOUT:  // Wine's receive time-out inside the body
        return true;
    default:
        return false;
    }
}

namespace {

wchar_t lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool same_name(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::wstring_view trim(std::wstring_view s) {
    while (!s.empty() && (s.front() == L' ' || s.front() == L'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == L' ' || s.back() == L'\t')) s.remove_suffix(1);
    return s;
}

// Printable ASCII only: the value goes back out in a request header.
bool printable(std::wstring_view s, bool space_allowed) {
    // With space_allowed false the lowest accepted character is '!', so an ETag may hold no space
    // while a date may; a tab fails both.
    for (wchar_t c : s)
        if (c < (space_allowed ? 0x20 : 0x21) || c > 0x7E) return false;
    return true;
}

constexpr std::size_t longest_validator = 256;

std::optional<std::uint64_t> decimal(std::wstring_view s) {
    // No sign or spaces: "007" gives 7, while "", "+7" and "-1" fail.
    if (s.empty() || s.size() > 19) return std::nullopt;  // 19 digits always fit 64 bits
    std::uint64_t v = 0;
    for (wchar_t c : s) {
        if (c < L'0' || c > L'9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - L'0');
    }
    return v;
}

}  // namespace

header_lookup find_header(std::wstring_view raw, std::wstring_view name) {
    header_lookup found;
    // Starting at the first CRLF keeps the status line from being read as a header; the blank line
    // ending the block has no colon and is passed over.
    std::size_t pos = raw.find(L"\r\n");  // past the status line
    while (pos != std::wstring_view::npos) {
        pos += 2;
        std::size_t end = raw.find(L"\r\n", pos);
        std::wstring_view line = raw.substr(pos, end == std::wstring_view::npos ? std::wstring_view::npos : end - pos);
        std::size_t colon = line.find(L':');
        if (colon != std::wstring_view::npos && same_name(line.substr(0, colon), name)) {
            // Every match is counted but only the first value kept: two ETag lines give count 2
            // and the first value.
            if (++found.count == 1) found.value = trim(line.substr(colon + 1));
        }
        pos = end;
    }
    return found;
}

std::optional<std::wstring> choose_validator(std::wstring_view raw) {
    const header_lookup tag = find_header(raw, L"ETag");
    // A repeated ETag is refused outright rather than falling back to Last-Modified.
    if (tag.count > 1) return std::nullopt;
    if (tag.count == 1) {
        const std::wstring &v = tag.value;
        // Strong only: a weak tag ("W/...") may not be used for ranges.
        if (v.size() < 2 || v.size() > longest_validator || v.front() != L'"' || v.back() != L'"' ||
            !printable(v, false) || v.find(L'"', 1) != v.size() - 1)
            return std::nullopt;
        return v;
    }
    // Reached only when no ETag line exists at all, so a bad ETag never falls back to the date.
    const header_lookup date = find_header(raw, L"Last-Modified");
    // A date opening with a quote is refused, since If-Range would read it as an entity tag.
    if (date.count != 1 || date.value.empty() || date.value.size() > longest_validator ||
        !printable(date.value, true) || date.value.front() == L'"')
        return std::nullopt;
    return date.value;
}

std::optional<content_range> parse_content_range(std::wstring_view text) {
    constexpr std::wstring_view unit = L"bytes ";
    if (text.substr(0, unit.size()) != unit) return std::nullopt;
    text.remove_prefix(unit.size());
    const std::size_t dash = text.find(L'-'), slash = text.find(L'/');
    if (dash == std::wstring_view::npos || slash == std::wstring_view::npos || slash < dash) return std::nullopt;
    const auto first = decimal(text.substr(0, dash));
    const auto last = decimal(text.substr(dash + 1, slash - dash - 1));
    const auto total = decimal(text.substr(slash + 1));
    if (!first || !last || !total || *first > *last || *last >= *total) return std::nullopt;
    return content_range{*first, *last, *total};
}

resume_answer judge_resume_answer(const answer_head &head, std::wstring_view raw, std::uint64_t from,
                                  std::uint64_t total) {
    if (!head.has_status) return resume_answer::refused;
    // A 200 to a ranged request means the range was not applied, so the whole body comes again.
    if (head.status == 200) return resume_answer::start_again;
    if (head.status != 206) return resume_answer::refused;
    const header_lookup range = find_header(raw, L"Content-Range");
    if (range.count != 1) return resume_answer::refused;
    const std::optional<content_range> r = parse_content_range(range.value);
    // Example: from 1000 of 5000 needs exactly "bytes 1000-4999/5000"; "bytes 1000-2999/5000" is
    // refused.
    if (!r || r->first != from || r->last + 1 != total || r->total != total) return resume_answer::refused;
    // The answer's own Content-Length, when present, must then be 4000; an absent one is accepted.
    if (head.has_length && head.length != total - from) return resume_answer::refused;
    return resume_answer::go_on;
}

}  // namespace dl
