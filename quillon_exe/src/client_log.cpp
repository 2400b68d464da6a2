#include "client_log.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <initializer_list>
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

namespace {

// Narrows an all-ASCII text into out (room for the text and a zero); false,
// with out undefined, if a character is not ASCII.
bool NarrowAscii(std::initializer_list<std::wstring_view> parts, char *out) {
    wchar_t seen = 0;
    for (std::wstring_view part : parts)
        for (wchar_t c : part) {
            seen |= c;
            *out++ = static_cast<char>(c);
        }
    *out = '\0';
    return seen < 0x80;
}

}  // namespace

void WriteLogLine(logcoreheader *core, const wchar_t *origin, std::wstring_view message) {
    if (!core) return;
    const std::wstring_view from = origin ? origin : L"";
    const std::wstring_view separator = from.empty() ? L"" : L"| ";
    // Nearly every line (each trace of every block a transfer receives) is
    // short and ASCII, whose bytes are the same in every ANSI code page: it
    // is narrowed on the stack, without the conversion call and the heap.
    const std::size_t size = from.size() + separator.size() + message.size();
    const auto joined = [&](std::wstring_view end) {
        std::wstring line;
        line.reserve(size + end.size());
        line.append(from).append(separator).append(message).append(end);
        return line;
    };
    char ascii[512];
    if (size < sizeof ascii && NarrowAscii({from, separator, message}, ascii))
        logging_info(core, "%s", ascii);
    else
        logging_info(core, "%s", ToAnsi(joined(L"")).c_str());
    if (DebuggerReceives()) OutputDebugStringW(joined(L"\n").c_str());
}
