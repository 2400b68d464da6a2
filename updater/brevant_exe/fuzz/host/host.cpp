// The host's stand-ins for the platform calls of the pure logic, and a log
// that formats every line (the installer's "%s" is a wide string) but keeps
// nothing.
#include "windows.h"
#include "shlobj.h"

#include <errno.h>
#include <iconv.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "brevant_log.h"

// The GUIDs differ only in Data1, 1 to 5; info_file.cpp's known_folder turns each into a path by
// (Data1 - 1) % 5.
const GUID FOLDERID_Desktop = {1, 0, 0, {0}}, FOLDERID_PublicDesktop = {2, 0, 0, {0}},
           FOLDERID_Programs = {3, 0, 0, {0}}, FOLDERID_CommonPrograms = {4, 0, 0, {0}},
           FOLDERID_ProgramFiles = {5, 0, 0, {0}};

// One plain static holds the last error for every caller and thread.
static DWORD last_error;
DWORD GetLastError(void) { return last_error; }
void SetLastError(DWORD error) { last_error = error; }

// One iconv descriptor per direction and code page, opened on first use and kept; any code page
// but CP_UTF8 converts as CP932. Each call resets the descriptor's shift state so a failed
// conversion cannot leak into the next.
static iconv_t converter(bool to_wide, UINT cp) {
    static iconv_t cache[2][2] = {{(iconv_t)-1, (iconv_t)-1}, {(iconv_t)-1, (iconv_t)-1}};
    const char *name = cp == CP_UTF8 ? "UTF-8" : "CP932";
    iconv_t &c = cache[to_wide][cp == CP_UTF8];
    if (c == (iconv_t)-1) c = to_wide ? iconv_open("WCHAR_T", name) : iconv_open(name, "WCHAR_T");
    iconv(c, NULL, NULL, NULL, NULL);
    return c;
}

int MultiByteToWideChar(UINT cp, DWORD flags, const char *in, int in_len, wchar_t *out, int out_len) {
    // A negative in_len means a NUL-terminated input whose terminator is converted too, so the
    // returned count includes it.
    if (in_len < 0) in_len = (int)strlen(in) + 1;
    std::wstring result;
    iconv_t c = converter(true, cp);
    char *src = const_cast<char *>(in);
    size_t left = (size_t)in_len;
    // Converts through a 256-character buffer; E2BIG only means the buffer filled, and the loop
    // goes on with the bytes left.
    while (left) {
        wchar_t buffer[256];
        char *dst = (char *)buffer;
        size_t room = sizeof buffer;
        size_t r = iconv(c, &src, &left, &dst, &room);
        result.append(buffer, (size_t)((wchar_t *)dst - buffer));
        // On a bad or cut-off byte the call fails with 0 under MB_ERR_INVALID_CHARS; otherwise
        // that byte becomes '?' and is skipped. Example: UTF-8 "a\x80" with in_len -1 gives L"a?"
        // plus terminator, count 3.
        if (r == (size_t)-1 && errno != E2BIG) {
            if (flags & MB_ERR_INVALID_CHARS) return 0;
            result += L'?';
            ++src;
            --left;
            iconv(c, NULL, NULL, NULL, NULL);
        }
    }
    // out_len 0 asks only for the size; a result longer than out_len returns 0 and writes nothing.
    if (out_len == 0) return (int)result.size();
    if ((int)result.size() > out_len) return 0;
    wmemcpy(out, result.data(), result.size());
    return (int)result.size();
}

int WideCharToMultiByte(UINT cp, DWORD, const wchar_t *in, int in_len, char *out, int out_len, const char *,
                        BOOL *used_default) {
    if (in_len < 0) in_len = (int)wcslen(in) + 1;
    if (used_default) *used_default = FALSE;
    std::string result;
    iconv_t c = converter(false, cp);
    char *src = (char *)const_cast<wchar_t *>(in);
    size_t left = (size_t)in_len * sizeof(wchar_t);
    while (left) {
        char buffer[256];
        char *dst = buffer;
        size_t room = sizeof buffer;
        size_t r = iconv(c, &src, &left, &dst, &room);
        result.append(buffer, (size_t)(dst - buffer));
        if (r == (size_t)-1 && errno != E2BIG) {
            // For UTF-8 an unconvertible character fails the call; for CP932 it becomes '?' and
            // used_default is set.
            if (cp == CP_UTF8) return 0;
            if (used_default) *used_default = TRUE;
            result += '?';
            src += sizeof(wchar_t);
            left -= sizeof(wchar_t);
            iconv(c, NULL, NULL, NULL, NULL);
        }
    }
    if (out_len == 0) return (int)result.size();
    if ((int)result.size() > out_len) return 0;
    memcpy(out, result.data(), result.size());
    return (int)result.size();
}

// Formats every message with its real arguments, then drops it.
void log_write(const char *, unsigned, const wchar_t *format, ...) {
    // The installer's format as the host's: "%s" and "%c" of a wide format are wide there.
    std::wstring host;
    // After each '%', flag, width, precision and 'l' characters are copied; an 's' or 'c' with no
    // 'l' before it gets one. Example: "%5s" becomes "%5ls", "%ls" stays, and "%%" passes through
    // unchanged.
    for (const wchar_t *p = format; *p; ++p) {
        host += *p;
        if (*p != L'%') continue;
        bool wide = false;
        while (p[1] && wcschr(L"-+ #0123456789.*l", p[1])) wide = (host += *++p, *p == L'l');
        if ((p[1] == L's' || p[1] == L'c') && !wide) host += L'l';
        if (p[1]) host += *++p;
    }
    wchar_t message[4096];
    va_list args;
    va_start(args, format);
    vswprintf(message, 4096, host.c_str(), args);
    va_end(args);
}
