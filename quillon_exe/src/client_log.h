// The client's one log routine: "origin| message", in the thread's ANSI
// code page, to the logging library (default record layout) and to the
// debugger output.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "logging.h"

// printf-style with the platform's wide conventions: %s takes a wide string.
std::wstring FormatText(const wchar_t *format, ...);
std::wstring FormatTextV(const wchar_t *format, va_list args);

void WriteLogLine(logcoreheader *core, const wchar_t *origin, std::wstring_view message);
