// How a record becomes a line: its variables, computed once per record,
// substituted into each stream's format template.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "record.h"

namespace logging {

extern const char *const default_format;

// "trace" ... "fatal" for the lowest severity bit set among the six; null
// when none is set (the variable is then undefined).
const char *severity_name(std::int32_t severity);

// "%F %T" of the calendar time, ".", and the milliseconds as three digits.
std::string format_timestamp(const std::tm &local, int milliseconds);

struct record_variables {
    std::string indent, pid, tid, timestamp;
    const char *severity = nullptr;  // null: undefined
    std::string_view message;
};

// Computes the timestamp through local time; caches the text of the last
// second seen, since consecutive records mostly share it.
class variable_builder {
public:
    void build(const log_record &record, record_variables &out);

private:
    std::int64_t cached_second_ = INT64_MIN;
    std::string cached_text_;
};

// Replaces the first occurrence of each defined variable, in the fixed
// order, each search over the line as it stands; appends "\n".
void build_line(std::string_view format, const record_variables &vars, std::string &line);

// A template taken apart once, for a stream that writes many lines with
// it. Its lines are build_line's, byte for byte: the variables are put in
// place directly only when no search of build_line could find anything but
// the template's own first occurrences, that is when no "$" is left in the
// template once those are cut out, and the message holds no "$" (the other
// values never do). Otherwise it calls build_line.
class line_template {
public:
    bool made_from(std::string_view format) const { return compiled_ && format == source_; }
    void compile(std::string_view format);
    void build(const record_variables &vars, std::string &line) const;

private:
    enum variable { literal, indent, pid, message, severity, tid, timestamp };
    struct piece {
        variable what;
        std::size_t begin, length;  // the text of `source_` a literal piece copies
    };
    std::string source_;
    bool compiled_ = false;
    bool direct_ = false;
    std::vector<piece> pieces_;
};

}  // namespace logging
