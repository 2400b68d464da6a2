// Rotation names: a fuzzed log name, folder listing and count. Checks the
// stem and extension split, the series numbers against the documented
// pattern (with ASCII digits), and that the plan keeps every file whole:
// replayed, no copy reads a file that was overwritten before it moved, no
// file is copied onto itself, and no more old files remain than the count.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "path_rules.h"
#include "rotation.h"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// Characters a Windows file name cannot hold; the pattern leaves some of them unescaped.
bool legal_name(const std::wstring &s) {
    if (s.empty()) return false;
    for (wchar_t c : s)
        if (c < 32 || std::wcschr(L"\\/:*?\"<>|", c)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) return 0;
    // First byte: the count (small, or 2^32 for "never delete"); then names
    // as 16-bit units separated by the unit 0x000A: the log name first.
    const std::uint64_t count = data[0] == 0xFF ? (1ull << 32) : data[0] % 8;
    std::vector<std::wstring> names(1);
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        wchar_t c = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
        // Two-byte units from bytes: digits, '-', '.' and letters come as
        // themselves when the high byte is 0; a high byte of 1 maps to
        // full-width forms and other scripts' digits.
        if (c == L'\n') names.emplace_back();
        else names.back() += c;
    }
    const std::wstring log_name = names[0];
    if (!legal_name(log_name) || log_name.size() > 255) return 0;
    // A folder holds each name once.
    std::vector<std::wstring> listing;
    std::set<std::wstring> listed;
    for (std::size_t i = 1; i < names.size() && listing.size() < 64; ++i)
        if (listed.insert(names[i]).second) listing.push_back(names[i]);

    // Stem and extension.
    logging::name_parts parts = logging::split_file_name(log_name);
    check(parts.stem + parts.extension == log_name, "stem + extension is the name");
    check(parts.extension.empty() || (parts.extension[0] == L'.' && parts.extension.find(L'.', 1) == std::wstring::npos),
          "extension from the last dot");
    std::string narrow;
    for (wchar_t c : log_name) narrow += static_cast<char>(c);
    std::string mutex = logging::mutex_name(narrow);
    check(mutex.size() == narrow.size() + 3 && mutex.find('\\') == std::string::npos, "mutex name");

    // Series numbers against the documented pattern, \d read as [0-9].
    const std::wstring pattern = logging::rotation_pattern(parts.stem, parts.extension);
    const std::size_t digits_at = pattern.find(L"-(\\d+)");  // the stem's escaped text never holds it
    const std::wstring ascii = pattern.substr(0, digits_at) + L"-([0-9]+)" + pattern.substr(digits_at + 6);
    const std::wregex series(ascii, std::regex::ECMAScript);
    std::set<std::wstring> members;
    for (const std::wstring &name : listing) {
        if (!legal_name(name) || name.size() > 255) continue;
        auto number = logging::series_number(name, parts.stem, parts.extension);
        std::wsmatch m;
        bool matches = std::regex_match(name, m, series);
        bool fits = matches && m[1].length() > 0;
        if (fits) {
            std::size_t first = m[1].str().find_first_not_of(L'0');
            std::wstring digits = first == std::wstring::npos ? L"0" : m[1].str().substr(first);
            fits = digits.size() < 10 || (digits.size() == 10 && digits <= L"4294967295");
        }
        check(number.has_value() == fits, "series membership as the pattern says");
        if (number) {
            check(std::wcstoull(m[1].str().c_str(), nullptr, 10) == *number, "series number");
            members.insert(name);
        }
    }

    // The plan, replayed on a folder of names whose contents are their original names.
    std::vector<std::wstring> legal;
    for (const std::wstring &name : listing)
        if (legal_name(name) && name.size() <= 255) legal.push_back(name);
    logging::rotation_plan plan = logging::plan_rotation(log_name, legal, count);
    std::map<std::wstring, std::wstring> folder;
    for (const std::wstring &name : legal) folder[name] = name;
    folder[log_name] = log_name;
    for (const std::wstring &name : plan.deletes) {
        check(name == log_name || members.count(name), "deletes only the series");
        folder.erase(name);
    }
    std::set<std::wstring> targets;
    for (const auto &[from, to] : plan.copies) {
        check(from != to, "no copy onto itself");
        check(folder.count(from) && folder[from] == from, "a copy reads a file that has not been overwritten");
        check(targets.insert(to).second, "each name written once");
        folder[to] = folder[from];
    }
    check(count >= (1ull << 32) || plan.copies.size() <= count, "no more old files than the count");
    if (count > 0 && count < (1ull << 32)) check(!plan.copies.empty() && plan.copies.back().first == log_name, "the log file moves last");
    return 0;
}
