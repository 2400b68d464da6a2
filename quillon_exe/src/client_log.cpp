#include "client_log.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

#include "debug_output.h"
#include "text_convert.h"

std::wstring FormatTextV(const wchar_t *format, va_list args) {
    // The C runtime's own formatter: "%s" is a wide string in wide calls,
    // as every format of the client is written. Most lines fit the stack.
    {
        wchar_t line[512];
        va_list copy;
        va_copy(copy, args);
        int n = _vsnwprintf(line, 511, format, copy);
        va_end(copy);
        if (n >= 0 && n < 511) return std::wstring(line, static_cast<std::size_t>(n));
    }
    std::vector<wchar_t> buffer(1024);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        int n = _vsnwprintf(buffer.data(), buffer.size() - 1, format, copy);
        va_end(copy);
        if (n >= 0 && static_cast<std::size_t>(n) < buffer.size() - 1) return std::wstring(buffer.data(), n);
        if (buffer.size() > (1u << 20)) return std::wstring(buffer.data(), buffer.size() - 1);
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring FormatText(const wchar_t *format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring text = FormatTextV(format, args);
    va_end(args);
    return text;
}

void WriteLogLine(logcoreheader *core, const wchar_t *origin, std::wstring_view message) {
    if (!core) return;
    std::wstring line;
    if (origin && *origin) {
        line.reserve(std::wcslen(origin) + 3 + message.size());
        line.append(origin).append(L"| ");
    }
    line += message;
    logging_info(core, "%s", ToAnsi(line).c_str());
    line += L'\n';
    SendToDebugger(line);
}
