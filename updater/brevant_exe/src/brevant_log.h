/* "Brevant.log" in the temporary folder: one line per call, opened, written
   and closed each time, so it can be read while the installer runs. */
#pragma once

#include <windows.h>

void log_open(void);
void log_write(const char *tag, unsigned line, const wchar_t *format, ...);

/* LOG(L"...") with the step's tag in BREVANT_TAG and the source line. */
#define LOGT(tag, ...) log_write(tag, __LINE__, __VA_ARGS__)
