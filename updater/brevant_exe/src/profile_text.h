/* The product's settings file (VESTRA.INI) edited as bytes: read the way the
   profile functions read it, but changed by rewriting only the one line that
   changes, so every other line stays byte for byte. The file is in the ANSI
   code page, or in UTF-16 LE or UTF-8 with their byte-order marks. */
#pragma once

#include <windows.h>

#include <stddef.h>

/* The value of key in section (the first such line; blanks around it and a
   pair of enclosing double quotes removed). NULL when absent, when the
   encoding is not one of ours, or when memory runs out. */
wchar_t *ProfileGetValue(const char *bytes, size_t size, const wchar_t *section, const wchar_t *key);

/* The file with key in section set to value: that key's line rewritten after
   its "=", else a new line after the section's last line, else the section
   added at the end. NULL when the value cannot be written in the file's
   encoding, the encoding is not one of ours, or memory runs out. The result
   is heap-allocated; its length is put in *out_size. */
char *ProfileSetValue(const char *bytes, size_t size, const wchar_t *section, const wchar_t *key, const wchar_t *value,
                      size_t *out_size);
