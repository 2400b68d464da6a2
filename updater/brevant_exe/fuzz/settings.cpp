// The settings file, as bytes from disk: "INSTALLED" read, merged and
// written back. What is written must read back as written, and only the one
// line may change.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "profile_text.h"
#include "rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *bytes = (const char *)data;
    wchar_t *value = ProfileGetValue(bytes, size, L"MAIN", L"INSTALLED");
    wchar_t *merged = MergeInstalled(value ? value : L"", L"PKG-2026");
    free(value);
    if (!merged) return 0;
    size_t out_size = 0;
    char *out = ProfileSetValue(bytes, size, L"MAIN", L"INSTALLED", merged, &out_size);
    if (out) {
        // Read back as the profile functions would: without blanks at the ends.
        const wchar_t *want = merged;
        while (*want == L' ' || *want == L'\t') ++want;
        wchar_t *back = ProfileGetValue(out, out_size, L"MAIN", L"INSTALLED");
        if (!back || wcscmp(back, want) != 0) {
            fprintf(stderr, "wrote \"%ls\", read back \"%ls\"\n", merged, back ? back : L"(none)");
            abort();
        }
        free(back);
        // What differs between the two files lies within one line of the old one.
        bool utf16 = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
        size_t prefix = 0, suffix = 0;
        while (prefix < size && prefix < out_size && bytes[prefix] == out[prefix]) ++prefix;
        while (suffix < size - prefix && suffix < out_size - prefix && bytes[size - 1 - suffix] == out[out_size - 1 - suffix])
            ++suffix;
        if (!utf16 && memchr(bytes + prefix, '\n', size - prefix - suffix)) {
            fprintf(stderr, "more than one line changed\n");
            abort();
        }
    }
    free(out);
    free(merged);
    return 0;
}
