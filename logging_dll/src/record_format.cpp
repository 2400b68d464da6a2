/*
 * Turns a log_record into a text line in two steps: variable_builder computes each variable's text
 * once per record, and then either build_line substitutes the variables into a format by repeated
 * searches, or line_template, compiled once per format, assembles the same bytes from pieces.
 * line_template::build checks its own conditions and falls back to build_line where the two could
 * differ. compile must run before build, which stream::output ensures by recompiling whenever the
 * format differs from the compiled one.
 */
#include "record_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <time.h>

#include "text_scan.h"

namespace logging {

const char *const default_format = "[${timestamp}][${severity}]\t${indent}${message}";

// Bit 0 is trace and bit 5 is fatal. Severity 6 (bits 1 and 2) stops at bit 1 and gives "debug";
// 64 has none of the six bits and gives null.
const char *severity_name(std::int32_t severity) {
    static const char *const names[] = {"trace", "debug", "info", "warning", "error", "fatal"};
    for (int bit = 0; bit < 6; ++bit)
        if (severity & (1 << bit)) return names[bit];
    return nullptr;
}

std::string format_timestamp(const std::tm &t, int milliseconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, milliseconds);
    return text;
}

void variable_builder::build(const log_record &r, record_variables &out) {
    // Spaces appear only when both level and size are positive: level 2 and size 4 give 8 spaces,
    // and any zero or negative value gives none.
    out.indent.assign(static_cast<std::size_t>(r.indent_level > 0 && r.indent_size > 0 ? r.indent_level * r.indent_size : 0),
                      ' ');
    out.pid = std::to_string(r.process_id);
    out.tid = std::to_string(r.thread_id);
    out.severity = severity_name(r.severity);
    out.message = r.message;

    // Rounded down, so a time before 1970 still has milliseconds 0 to 999.
    auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); };
    // For example, time -1 gives ms -1, seconds -1 and millis 999, which is the last millisecond
    // of the second before the epoch.
    std::int64_t ms = floor_div(r.time, 10000);
    std::int64_t seconds = floor_div(ms, 1000);
    int millis = static_cast<int>(ms - seconds * 1000);
    // Local-time conversion and formatting run only when the second changes. The INT64_MIN start
    // value makes the first record compute them.
    if (seconds != cached_second_) {
        std::tm local{};
        __time64_t t = seconds;
        if (_localtime64_s(&local, &t) != 0) local = std::tm{};  // outside the calendar: all fields zero
        cached_text_ = format_timestamp(local, 0);
        cached_text_.resize(cached_text_.size() - 3);  // keep "....ss."; milliseconds follow per record
        cached_second_ = seconds;
    }
    out.timestamp = cached_text_;
    // After the floor division millis is 0 to 999, so three digits always suffice: 47 gives "047".
    char digits[4] = {static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                      static_cast<char>('0' + millis % 10), 0};
    out.timestamp += digits;
}

namespace {

void replace_first(std::string &line, std::string_view name, std::string_view value) {
    std::size_t at = line.find(name);
    if (at != std::string::npos) line.replace(at, name.size(), value);
}

}  // namespace

// In the defined case the message goes in before severity, tid and timestamp, so a later search
// can match a variable name carried in by the message text. In the undefined case ${severity}
// stays as written and the message goes in last.
void build_line(std::string_view format, const record_variables &v, std::string &line) {
    line.assign(format);
    replace_first(line, "${indent}", v.indent);
    replace_first(line, "${pid}", v.pid);
    if (v.severity) {
        replace_first(line, "${message}", v.message);
        replace_first(line, "${severity}", v.severity);
        replace_first(line, "${tid}", v.tid);
        replace_first(line, "${timestamp}", v.timestamp);
    } else {
        replace_first(line, "${tid}", v.tid);
        replace_first(line, "${timestamp}", v.timestamp);
        replace_first(line, "${message}", v.message);
    }
    line += '\n';
}

}  // namespace logging

namespace logging {

void line_template::compile(std::string_view format) {
    // Built aside and taken over at the end: a failed allocation leaves the
    // template to be built again for the next line, never half built.
    compiled_ = false;
    std::string source(format);
    struct found {
        std::size_t at;
        std::size_t length;
        variable what;
    };
    static const std::pair<std::string_view, variable> names[] = {
        {"${indent}", indent}, {"${pid}", pid}, {"${message}", message},
        {"${severity}", severity}, {"${tid}", tid}, {"${timestamp}", timestamp}};
    // Only each name's first occurrence becomes a piece, as with replace_first. Sorting by
    // position puts the pieces in the order of the text.
    std::vector<found> first;
    for (const auto &[name, what] : names) {
        std::size_t at = source.find(name);
        if (at != std::string::npos) first.push_back({at, name.size(), what});
    }
    std::sort(first.begin(), first.end(), [](const found &a, const found &b) { return a.at < b.at; });
    std::vector<piece> pieces;
    std::size_t from = 0;
    bool direct = true;
    auto add_literal = [&](std::size_t end) {
        if (end <= from) return;
        // Any "$" outside the found names makes every build of this template go through
        // build_line.
        if (source.find('$', from) < end) direct = false;
        pieces.push_back({literal, from, end - from});
    };
    for (const found &f : first) {
        add_literal(f.at);
        pieces.push_back({f.what, f.at, f.length});
        from = f.at + f.length;
    }
    add_literal(source.size());
    source_.swap(source);
    pieces_.swap(pieces);
    direct_ = direct;
    compiled_ = true;
}

void line_template::build(const record_variables &v, std::string &line) const {
    // A "$" in the message could become part of a name for build_line's later searches, so in that
    // case, as with a template holding a stray "$", build_line makes the line.
    if (!direct_ || find_byte(v.message.data(), v.message.data() + v.message.size(), '$') != nullptr) {
        build_line(source_, v, line);
        return;
    }
    line.clear();
    for (const piece &p : pieces_) {
        switch (p.what) {
        case literal: line.append(source_, p.begin, p.length); break;
        case indent: line += v.indent; break;
        case pid: line += v.pid; break;
        case message: line += v.message; break;
        // An undefined severity stays as its name in the line.
        case severity: v.severity ? line += v.severity : line.append(source_, p.begin, p.length); break;
        case tid: line += v.tid; break;
        case timestamp: line += v.timestamp; break;
        }
    }
    line += '\n';
}

}  // namespace logging
