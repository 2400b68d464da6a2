#include "ini_edit.h"

#include <vector>

namespace {

struct line {
    std::size_t start, end, next;  // content [start, end); the line ending runs to next
};

std::vector<line> split_lines(std::string_view text) {
    std::vector<line> out;
    std::size_t start = 0;
    // The profile reader ends a line at CR LF, LF, and a lone CR as well.
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        else if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
        out.push_back({start, end, next});
        start = next;
    }
    return out;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A trail byte that looks like a letter is no letter: "\x83\x41" and
// "\x83\x61" are two different characters.
bool same_name(std::string_view a, std::string_view b, bool (*lead_byte)(unsigned char)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lead_byte && lead_byte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The name of a section header line ("[name]", up to its last "]"), or none.
std::optional<std::string_view> section_name(std::string_view content, bool (*lead_byte)(unsigned char)) {
    content = trim(content);
    if (content.empty() || content.front() != '[') return std::nullopt;
    std::size_t close = std::string_view::npos;
    for (std::size_t i = 1; i < content.size(); ++i) {
        if (lead_byte && lead_byte(static_cast<unsigned char>(content[i])) && i + 1 < content.size()) {
            ++i;  // a trail byte may look like "]"
            continue;
        }
        if (content[i] == ']') close = i;
    }
    if (close == std::string_view::npos) return std::nullopt;
    return trim(content.substr(1, close - 1));
}

// The key of a line inside a section: the text before its "=" (the whole
// line when it has none).
std::string_view key_name(std::string_view content) { return trim(content.substr(0, content.find('='))); }

}  // namespace

bool ShiftJisLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

std::optional<std::string> SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                                       const std::optional<std::string> &value, bool (*lead_byte)(unsigned char)) {
    // Names are looked up without their blanks; none of the three may break a line.
    section = trim(section);
    key = trim(key);
    // A key line beginning with "[" reads as a section.
    if (section.find_first_of("\r\n") != std::string_view::npos || key.find_first_of("\r\n=") != std::string_view::npos ||
        (!key.empty() && key.front() == '[') ||
        (value && value->find_first_of("\r\n") != std::string::npos))
        return std::nullopt;
    const std::string key_line = value ? std::string(key) + "=" + *value : std::string();
    const std::vector<line> lines = split_lines(text);

    std::size_t i = 0;
    for (; i < lines.size(); ++i) {
        auto name = section_name(text.substr(lines[i].start, lines[i].end - lines[i].start), lead_byte);
        if (name && same_name(*name, section, lead_byte)) break;
    }
    std::string out(text);
    if (i == lines.size()) {  // no such section
        if (!value) return out;
        if (!out.empty() && out.back() != '\n') out += "\r\n";
        return out + "[" + std::string(section) + "]\r\n" + key_line + "\r\n";
    }

    std::size_t insert_after = i;  // the last line with content of the section
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
        std::string_view content = text.substr(lines[j].start, lines[j].end - lines[j].start);
        if (section_name(content, lead_byte)) break;
        if (trim(content).empty()) continue;
        insert_after = j;
        if (!same_name(key_name(content), key, lead_byte)) continue;
        if (!value) return out.erase(lines[j].start, lines[j].next - lines[j].start);
        // Keep the key as written, and what stands before the value.
        std::size_t equals = content.find('=');
        if (equals == std::string_view::npos) return out.replace(lines[j].start, lines[j].end - lines[j].start, key_line);
        std::size_t value_start = lines[j].start + equals + 1;
        return out.replace(value_start, lines[j].end - value_start, *value);
    }
    if (!value) return out;
    const line &last = lines[insert_after];
    std::string insert = key_line + "\r\n";
    if (text[last.next - 1] != '\n') insert = "\r\n" + insert;  // the file ended without a line feed
    return out.insert(last.next, insert);
}
