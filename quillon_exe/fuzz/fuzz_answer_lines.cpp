// The answer's lines brought to Shift_JIS from any of the three encodings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "japanese_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string line(reinterpret_cast<const char *>(data), size);
    const std::string out = LineToShiftJis(line);
    // Every encoding is at least as long as its Shift_JIS form.
    if (out.size() > line.size()) std::abort();
    // Plain ASCII without an escape stays as it is.
    bool plain = true;
    for (unsigned char c : line) plain = plain && c < 0x80 && c != 27;
    if (plain && out != line) std::abort();
    return 0;
}
