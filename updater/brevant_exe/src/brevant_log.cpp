#include "brevant_log.h"

#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "resolved_path.h"

static wchar_t log_path[MAX_PATH];
static BOOL log_on = FALSE;

void log_open(void) {
    wchar_t temp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    log_on = n > 0 && n < MAX_PATH - 12 && swprintf(log_path, MAX_PATH, L"%lsBrevant.log", temp) > 0;
}

/* A text stream appending to a plain file of its own; NULL otherwise. */
static FILE *append_stream(const wchar_t *path) {
    elevated::unique_handle h = elevated::OpenForAppend(path);
    int fd = h ? _open_osfhandle((intptr_t)h.get(), _O_APPEND | _O_TEXT) : -1;
    if (fd < 0) return NULL;
    h.release();
    FILE *f = _fdopen(fd, "at");
    if (!f) _close(fd);
    return f;
}

void log_write(const char *tag, unsigned line, const wchar_t *format, ...) {
    if (!log_on) return;
    wchar_t message[4096];
    va_list args;
    va_start(args, format);
    /* The C runtime's own formatter: "%s" is a wide string in wide calls. */
    _vsnwprintf(message, 4095, format, args);
    message[4095] = L'\0';
    va_end(args);

    SYSTEMTIME t;
    GetLocalTime(&t);
    char head[160];
    _snprintf(head, sizeof head, "[%04d-%02d-%02dT%02d:%02d:%02d.%03d] %s(%u) ", t.wYear, t.wMonth, t.wDay, t.wHour,
              t.wMinute, t.wSecond, t.wMilliseconds, tag, line);
    head[sizeof head - 1] = '\0';
    int n = WideCharToMultiByte(CP_UTF8, 0, message, -1, NULL, 0, NULL, NULL);
    char *text = (char *)malloc(n > 0 ? (size_t)n : 1);
    if (!text) return;
    if (n <= 0 || !WideCharToMultiByte(CP_UTF8, 0, message, -1, text, n, NULL, NULL)) text[0] = '\0';

    /* Appended as administrator in the user's folder: never through a link put there. */
    FILE *f = append_stream(log_path);
    if (!f) {
        log_on = FALSE; /* off for the rest of the run */
        free(text);
        return;
    }
    fputs(head, f);
    fputs(text, f);
    fputs("\n", f);
    fclose(f);
    free(text);
}

FILE *open_logged(const char *tag, const wchar_t *path, const wchar_t *mode) {
    FILE *f = _wfopen(path, mode);
    if (f)
        LOGT(tag, L"File \"%s\" opened.", path);
    else
        LOGT(tag, L"File \"%s\" could not be opened.", path);
    return f;
}

FILE *open_append_logged(const char *tag, const wchar_t *path) {
    FILE *f = append_stream(path);
    if (f)
        LOGT(tag, L"File \"%s\" opened.", path);
    else
        LOGT(tag, L"File \"%s\" could not be opened.", path);
    return f;
}
