// Names derived from a log file's path: the cross-process mutex and the
// stem and extension of the rotated series.
#pragma once

#include <string>
#include <string_view>

namespace logging {

// "LGN" + the absolute ANSI path with "\" as "_" and a-z upper-cased, byte
// by byte (a CP932 trail byte "\" becomes "_" too, so the name stays legal).
std::string mutex_name(std::string_view absolute_path);

struct name_parts {
    std::wstring stem, extension;  // the extension includes its dot
};

// The file name's stem and extension: the extension runs from the last dot;
// ".", ".." and names whose only dot leads have none; anything from a colon
// on (an alternate data stream) belongs to neither.
name_parts split_file_name(std::wstring_view file_name);

}  // namespace logging
