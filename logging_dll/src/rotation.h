// Which files a rotation deletes and copies, decided from the folder's
// listing alone; the file stream carries the plan out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logging {

// ECMAScript pattern of the series' names: stem, "-(\d+)", extension, with
// $ ( ) + . [ ] ^ { } escaped.
std::wstring rotation_pattern(const std::wstring &stem, const std::wstring &extension);

// The number of a name of the series (stem, "-", ASCII digits, extension,
// case-sensitive); none for any other name, and for a number past 32 bits.
std::optional<std::uint32_t> series_number(std::wstring_view name, std::wstring_view stem,
                                           std::wstring_view extension);

struct rotation_plan {
    std::vector<std::wstring> deletes;                           // names, in order
    std::vector<std::pair<std::wstring, std::wstring>> copies;   // from, to; in order
};

// log_name: the log file's name; listing: the names in its folder.
// No copy overwrites a file of the series before that file has been copied
// on, and no file is copied onto itself.
rotation_plan plan_rotation(const std::wstring &log_name, const std::vector<std::wstring> &listing,
                            std::uint64_t rotation_count);

}  // namespace logging
