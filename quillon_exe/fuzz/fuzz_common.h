// What the fuzz targets share: UTF-16 code units from raw bytes, and a
// reader of command lines by the platform's rules (CommandLineToArgvW) for
// the host, where that function does not exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Pairs of bytes as UTF-16 code units (little-endian); an odd last byte is dropped.
inline std::wstring units(const std::uint8_t *data, std::size_t size) {
    std::wstring out;
    for (std::size_t i = 0; i + 1 < size; i += 2) out += static_cast<wchar_t>(data[i] | data[i + 1] << 8);
    return out;
}

// Splits at code unit 0: the arguments a process could be given.
inline std::vector<std::wstring> arguments(const std::wstring &text) {
    std::vector<std::wstring> out(1);
    for (wchar_t c : text) {
        if (c == 0) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

// The arguments after the program name, as CommandLineToArgvW reads them:
// blanks and tabs separate; 2n backslashes and a quote give n backslashes
// and toggle quoting; 2n+1 give n and a literal quote; other backslashes are
// literal; two quotes inside quotes give one.
inline std::vector<std::wstring> split_like_the_platform(const std::wstring &line) {
    std::vector<std::wstring> out;
    std::size_t i = 0;
    const std::size_t n = line.size();
    for (;;) {
        while (i < n && (line[i] == L' ' || line[i] == L'\t')) ++i;
        if (i >= n) break;
        std::wstring arg;
        bool quoted = false;
        while (i < n) {
            wchar_t c = line[i];
            if (!quoted && (c == L' ' || c == L'\t')) break;
            if (c == L'\\') {
                std::size_t count = 0;
                while (i < n && line[i] == L'\\') ++count, ++i;
                if (i < n && line[i] == L'"') {
                    arg.append(count / 2, L'\\');
                    if (count % 2) {
                        arg += L'"';
                        ++i;
                    }
                } else {
                    arg.append(count, L'\\');
                }
            } else if (c == L'"') {
                if (quoted && i + 1 < n && line[i + 1] == L'"') {
                    arg += L'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += c;
                ++i;
            }
        }
        out.push_back(arg);
    }
    return out;
}

}  // namespace fuzz
