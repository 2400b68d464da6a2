// Format templates: a fuzzed template and message become a line through
// the record's variables. The line must be the template with the first
// occurrence of each defined variable replaced, in the fixed order, and
// end in one line feed; the timestamp always has its fixed shape. A
// template taken apart once must give the same line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "record_format.h"

namespace {

// Takes n bytes from the front of the input, or what is left.
struct input {
    const std::uint8_t *p;
    std::size_t left;
    template <class T>
    T take() {
        T v{};
        std::size_t n = left < sizeof v ? left : sizeof v;
        std::memcpy(&v, p, n);
        p += n;
        left -= n;
        return v;
    }
};

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "YYYY-MM-DD hh:mm:ss.mmm", or the zero fields for a time outside the calendar.
bool timestamp_shape(const std::string &t) {
    const char *shape = "dddd-dd-dd dd:dd:dd.ddd";
    if (t.size() != std::strlen(shape)) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (shape[i] == 'd' ? !is_digit(t[i]) : t[i] != shape[i]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    input in{data, size};
    logging::log_record r;
    // Indent up to 255 x 255: a level times size past memory is a documented loss, not a fault.
    r.indent_level = static_cast<std::int16_t>(in.take<std::uint8_t>() % 256 - (in.left % 7 == 0 ? 300 : 0));
    r.indent_size = static_cast<std::int16_t>(in.take<std::uint8_t>());
    r.time = in.take<std::int64_t>();
    r.process_id = in.take<std::uint64_t>();
    r.thread_id = in.take<std::uint64_t>();
    r.severity = in.take<std::int32_t>();
    std::string_view rest(reinterpret_cast<const char *>(in.p), in.left);
    std::size_t split = rest.find('\x01');
    std::string format(rest.substr(0, split));
    const std::string message = split == std::string_view::npos ? std::string() : std::string(rest.substr(split + 1));
    r.message = message;

    logging::variable_builder builder;
    logging::record_variables vars;
    builder.build(r, vars);
    check(timestamp_shape(vars.timestamp), "timestamp shape");
    check(vars.indent.size() == (r.indent_level > 0 && r.indent_size > 0
                                     ? static_cast<std::size_t>(r.indent_level) * static_cast<std::size_t>(r.indent_size)
                                     : 0),
          "indent length");
    check(vars.pid == std::to_string(r.process_id) && vars.tid == std::to_string(r.thread_id), "ids");
    const char *names[] = {"trace", "debug", "info", "warning", "error", "fatal"};
    const char *severity = nullptr;
    for (int bit = 0; bit < 6 && !severity; ++bit)
        if (r.severity & (1 << bit)) severity = names[bit];
    check(severity == vars.severity || (severity && vars.severity && std::strcmp(severity, vars.severity) == 0),
          "severity name");

    std::string line;
    logging::build_line(format, vars, line);

    // The same substitutions, done independently.
    std::string want = format;
    auto replace = [&](std::string_view name, std::string_view value) {
        std::size_t at = want.find(name);
        if (at != std::string::npos) want = want.substr(0, at) + std::string(value) + want.substr(at + name.size());
    };
    replace("${indent}", vars.indent);
    replace("${pid}", vars.pid);
    if (vars.severity) {
        replace("${message}", vars.message);
        replace("${severity}", vars.severity);
        replace("${tid}", vars.tid);
        replace("${timestamp}", vars.timestamp);
    } else {
        replace("${tid}", vars.tid);
        replace("${timestamp}", vars.timestamp);
        replace("${message}", vars.message);
    }
    want += '\n';
    check(line == want, "line");
    // A stream's template, taken apart once, gives the same bytes.
    logging::line_template taken_apart;
    taken_apart.compile(format);
    std::string direct = "left over";
    taken_apart.build(vars, direct);
    check(direct == want, "line from the template taken apart");
    if (format.find("${") == std::string::npos) check(line == format + "\n", "plain template");
    return 0;
}
