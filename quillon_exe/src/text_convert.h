// Conversions between the client's UTF-16 and the narrow texts of the
// libraries it calls: the ANSI code page, and UTF-8 for the database path.
#pragma once

#include <string>
#include <string_view>

std::string ToAnsi(std::wstring_view s);
std::wstring FromAnsi(std::string_view s);
// The ANSI form of a path that names the same file: false when the code
// page cannot spell it exactly (a best fit turns the yen sign U+00A5 into
// a backslash and "é" into "e", which name other files).
bool ToAnsiExactly(std::wstring_view s, std::string &out);
std::string ToUtf8(std::wstring_view s);
// The same for a code page named by number (CP_ACP, CP_UTF8, ...).
std::string ToCodePage(unsigned code_page, std::wstring_view s);
std::wstring FromCodePage(unsigned code_page, std::string_view s);
