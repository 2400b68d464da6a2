// Conversions between UTF-16 and the system ANSI code page (CP_ACP):
// the POST body and the library's narrow messages go through it.
#pragma once

#include <string>
#include <string_view>

namespace dl {

std::string to_ansi(std::wstring_view s);
std::wstring from_ansi(std::string_view s);

}  // namespace dl
