// The transfer's output file: created or truncated, binary, shared freely.
// Blocks are gathered into 64 KiB writes: under Wine each WriteFile costs
// about as much as the library's whole per-block work.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace dl {

class output_file {
public:
    static constexpr std::size_t buffer_size = 64 * 1024;

    // Throws std::runtime_error "File {} could not be opened.".
    explicit output_file(const wchar_t *path);
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;
    // Stores what is still gathered (a cancelled or failed transfer keeps
    // every byte received), then closes.
    ~output_file();

    // Throws when the system refuses the bytes: a full disk is a failure,
    // not a silently shorter file.
    void write(const char *data, std::size_t size);
    // Stores what is gathered; throws like write. Call before success.
    void flush();
    // Empties the file for a body that starts again from its first byte.
    void restart();
    // Bytes accepted so far.
    std::uint64_t position() const { return position_; }

private:
    void write_through(const char *data, std::size_t size);

    std::wstring path_;
    HANDLE handle_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    std::uint64_t position_ = 0;
};

}  // namespace dl
