// The transfer's output file: created or truncated, binary, shared freely.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace dl {

class output_file {
public:
    // Throws std::runtime_error "File {} could not be opened.".
    explicit output_file(const wchar_t *path);
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;
    ~output_file();

    // Writes all bytes or throws: a short write (a full disk) is a failure,
    // not a silently shorter file.
    void write(const char *data, std::size_t size);
    std::uint64_t position() const { return position_; }

private:
    std::wstring path_;
    HANDLE handle_;
    std::uint64_t position_ = 0;
};

}  // namespace dl
