#include "record_format.h"

#include <cstdio>
#include <time.h>

namespace logging {

const char *const default_format = "[${timestamp}][${severity}]\t${indent}${message}";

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
    out.indent.assign(static_cast<std::size_t>(r.indent_level > 0 && r.indent_size > 0 ? r.indent_level * r.indent_size : 0),
                      ' ');
    out.pid = std::to_string(r.process_id);
    out.tid = std::to_string(r.thread_id);
    out.severity = severity_name(r.severity);
    out.message = r.message;

    // Rounded down, so a time before 1970 still has milliseconds 0 to 999.
    auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); };
    std::int64_t ms = floor_div(r.time, 10000);
    std::int64_t seconds = floor_div(ms, 1000);
    int millis = static_cast<int>(ms - seconds * 1000);
    if (seconds != cached_second_) {
        std::tm local{};
        __time64_t t = seconds;
        if (_localtime64_s(&local, &t) != 0) local = std::tm{};  // outside the calendar: all fields zero
        cached_text_ = format_timestamp(local, 0);
        cached_text_.resize(cached_text_.size() - 3);  // keep "....ss."; milliseconds follow per record
        cached_second_ = seconds;
    }
    out.timestamp = cached_text_;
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
