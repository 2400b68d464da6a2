/*
 * Derives names from a log file's path: the mutex name by rewriting the absolute path byte by
 * byte, and a file name's stem and extension for naming the rotated series.
 */
#include "path_rules.h"

namespace logging {

std::string mutex_name(std::string_view absolute_path) {
    std::string name = "LGN";
    name.reserve(3 + absolute_path.size());
    for (char c : absolute_path) {
        if (c == '\\') c = '_';
        else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        name += c;
    }
    return name;
}

name_parts split_file_name(std::wstring_view name) {
    std::size_t colon = name.find(L':');
    if (colon != std::wstring_view::npos) name = name.substr(0, colon);
    if (name == L"." || name == L"..") return {std::wstring(name), L""};
    std::size_t dot = name.rfind(L'.');
    // For example, "app.log:s" is cut to "app.log", giving "app" and ".log"; ".profile" has its
    // only dot at 0 and so has no extension.
    if (dot == std::wstring_view::npos || dot == 0) return {std::wstring(name), L""};
    return {std::wstring(name.substr(0, dot)), std::wstring(name.substr(dot))};
}

}  // namespace logging
