/*
 * Gives every stream the same path from record variables to a written line; the stdio stream marks
 * a failed fputs in lines_lost.
 */
#include "stream.h"

#include <cstdio>

namespace logging {

stream::stream() { tag = 0x6C6F677374726561ull; }

void stream::output(const record_variables &vars) {
    // The template is taken apart again only when the format has changed since the last compile.
    if (!template_.made_from(format)) template_.compile(format);
    template_.build(vars, line_);
    write_line(line_);
}

void io_stream::write_line(const std::string &line) {
    if (std::fputs(line.c_str(), file_) < 0) lines_lost = true;
}

}  // namespace logging
