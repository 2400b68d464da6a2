/*
 * Brings one line to Shift_JIS. LineToShiftJis picks the line's encoding from its escape sequences
 * or from its first byte above 0x7F, then hands the line to from_iso2022 or from_euc. Both of
 * those rebuild each two-byte character as a JIS row and cell and let append_jis turn the pair
 * into Shift_JIS; every other byte is copied unchanged.
 */
#include "japanese_text.h"

namespace {

constexpr char esc = 27;

bool sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool sjis_trail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// JIS X 0208 row and cell (0x21-0x7E each) to the Shift_JIS pair.
void append_jis(std::string &out, unsigned char j1, unsigned char j2) {
    // Two JIS rows share one Shift_JIS lead byte, and the odd row takes the lower trail range.
    // Example: 0x21 0x21 gives 0x81 0x40, and 0x30 0x21 gives 0x88 0x9F.
    unsigned char s1 = static_cast<unsigned char>(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
    unsigned char s2 = static_cast<unsigned char>(j2 + ((j1 & 1) ? (j2 < 0x60 ? 0x1F : 0x20) : 0x7E));
    out += static_cast<char>(s1);
    out += static_cast<char>(s2);
}

std::string from_iso2022(const std::string &line) {
    std::string out;
    bool two_byte = false;
    for (std::size_t i = 0; i < line.size();) {
        // ESC $ B and ESC $ @ enter two-byte mode, and ESC ( B and ESC ( J leave it; these escapes
        // are dropped from the output, while any other escape is copied byte by byte.
        if (line[i] == esc && i + 2 < line.size()) {
            char a = line[i + 1], b = line[i + 2];
            if (a == '$' && (b == 'B' || b == '@')) { two_byte = true; i += 3; continue; }
            if (a == '(' && (b == 'B' || b == 'J')) { two_byte = false; i += 3; continue; }
        }
        unsigned char c = static_cast<unsigned char>(line[i]);
        // A lone last byte, or a byte outside 0x21-0x7E such as CR, is copied as it is even in
        // two-byte mode.
        if (two_byte && i + 1 < line.size() && c >= 0x21 && c <= 0x7E) {
            append_jis(out, c, static_cast<unsigned char>(line[i + 1]));
            i += 2;
        } else {
            out += line[i++];
        }
    }
    return out;
}

std::string from_euc(const std::string &line) {
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        // Past the end d is 0, so a lone last high byte matches neither case and is copied.
        unsigned char d = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
        if (c >= 0xA1 && c <= 0xFE && d >= 0xA1 && d <= 0xFE) {
            append_jis(out, c & 0x7F, d & 0x7F);
            i += 2;
        } else if (c == 0x8E && d >= 0xA1 && d <= 0xDF) {  // half-width katakana: one byte in Shift_JIS
            out += static_cast<char>(d);
            i += 2;
        } else {
            out += line[i++];
        }
    }
    return out;
}

}  // namespace

std::string LineToShiftJis(const std::string &line) {
    if (!line.empty() && line[0] == esc) {
        if (line.size() >= 3 && ((line[1] == '(' && line[2] == 'J') || (line[1] == '$' && line[2] == 'B')))
            return from_iso2022(line);
        return line;
    }
    // An encoder starts a line in ASCII and switches later ("title=" ESC $ B ...).
    if (line.find("\x1b$B") != std::string::npos || line.find("\x1b$@") != std::string::npos)
        return from_iso2022(line);
    for (std::size_t i = 0; i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (!(c & 0x80)) continue;
        unsigned char d = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
        // Only the first byte above 0x7F decides, and the Shift_JIS test comes first: a valid lead
        // and trail pair keeps the line, while two bytes from 0xA0 up mean EUC-JP.
        if (sjis_lead(c) && sjis_trail(d)) return line;
        if (c >= 0xA0 && d >= 0xA0) return from_euc(line);
        return line;
    }
    return line;
}
