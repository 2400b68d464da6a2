// The installer's command line: any UTF-16 text (two bytes a character).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <vector>

#include "rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<wchar_t> text;
    // Each pair of input bytes becomes one character, low byte first; an odd last byte is dropped,
    // and the terminator is always added, so even empty input gives ParseCommandLine a string.
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back((wchar_t)(data[i] | (data[i + 1] << 8)));
    text.push_back(L'\0');
    unsigned flags = 0;
    wchar_t dst[MAX_PATH] = L"";
    ParseCommandLine(text.data(), &flags, dst);
    size_t n = wcslen(dst);
    // Any flag value above FLAG_AUTO | FLAG_SILENT (3), or a destination of 256 characters or
    // more, aborts the run with both printed.
    if (flags > (FLAG_AUTO | FLAG_SILENT) || n >= 256) {
        fprintf(stderr, "flags %u, destination \"%ls\"\n", flags, dst);
        abort();
    }
    return 0;
}
