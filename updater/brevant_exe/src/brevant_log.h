/* "Brevant.log" in the temporary folder: one line per call, opened, written
   and closed each time, so it can be read while the installer runs. */
#pragma once

#include <windows.h>

void log_open(void);
void log_write(const char *tag, unsigned line, const wchar_t *format, ...);

/* A log line with the step's tag and the source line of the statement. */
#define LOGT(tag, ...) log_write(tag, __LINE__, __VA_ARGS__)

#include <stdio.h>

/* _wfopen that logs "File "%s" opened." or "File "%s" could not be opened."
   under the step's tag. */
FILE *open_logged(const char *tag, const wchar_t *path, const wchar_t *mode);

/* The same for appending to a text file in a folder users may write in (the
   destination's "update.log"): opened only as a plain file of its own
   (elevated::OpenForAppend), never through a link or a second name of a file
   elsewhere. */
FILE *open_append_logged(const char *tag, const wchar_t *path);
