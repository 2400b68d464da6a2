// Which files a rotation deletes and copies, decided from the folder's
// listing alone; the file stream carries the plan out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace logging {

// ECMAScript pattern of the series' names: stem, "-(\d+)", extension, with
// $ ( ) + . [ ] ^ { } escaped.
std::wstring rotation_pattern(const std::wstring &stem, const std::wstring &extension);

struct rotation_plan {
    std::vector<std::wstring> deletes;                           // names, in order
    std::vector<std::pair<std::wstring, std::wstring>> copies;   // from, to; in order
};

// log_name: the log file's name; listing: the names in its folder.
// Names whose number does not fit 32 bits are left out of the series.
rotation_plan plan_rotation(const std::wstring &log_name, const std::vector<std::wstring> &listing,
                            std::uint64_t rotation_count);

}  // namespace logging
