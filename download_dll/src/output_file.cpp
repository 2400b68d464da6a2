/*
 * Collects writes smaller than 64 KiB in a heap buffer and passes larger ones straight to
 * WriteFile, flushing first so bytes stay in order. position_ counts every accepted byte, buffered
 * or stored. restart truncates the file for a body that begins again.
 */
#include "output_file.h"

#include <cstring>
#include <stdexcept>

#include "errors.h"
#include "text_codec.h"

namespace dl {

output_file::output_file(const wchar_t *path)
    : path_(path),
      handle_(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("File " + to_ansi(path_) + " could not be opened.");
    buffer_.reset(new char[buffer_size]);
}

output_file::~output_file() {
    try {
        flush();
    } catch (...) {
        // Already failing or cancelled: the first failure is the one reported.
    }
    CloseHandle(handle_);
}

void output_file::write(const char *data, std::size_t size) {
    // Flushing first keeps the order: with 60000 bytes gathered, an 8000-byte block would overrun
    // 65536.
    if (used_ + size > buffer_size) flush();
    // After the flush used_ is 0, so a smaller block always fits the buffer.
    if (size >= buffer_size) {
        write_through(data, size);
    } else {
        std::memcpy(buffer_.get() + used_, data, size);
        used_ += size;
    }
    position_ += size;
}

void output_file::flush() {
    std::size_t n = used_;
    used_ = 0;  // a failed flush is not tried again by the destructor
    write_through(buffer_.get(), n);
}

void output_file::restart() {
    // Gathered bytes belong to the abandoned body and are dropped, not stored.
    used_ = 0;
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_)) {
        const DWORD error = GetLastError();
        throw_error(error, "File " + to_ansi(path_) + " could not be written");
    }
    position_ = 0;
}

void output_file::write_through(const char *data, std::size_t size) {
    while (size > 0) {
        // WriteFile takes a DWORD count, so large sizes go in 1 GiB pieces.
        DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        // A write that accepts nothing would loop for ever; it counts as a failure, reported as
        // ERROR_WRITE_FAULT when no error is set.
        if (!WriteFile(handle_, data, chunk, &written, nullptr) || written == 0) {
            DWORD error = written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : GetLastError();
            throw_error(error, "File " + to_ansi(path_) + " could not be written");
        }
        data += written;
        size -= written;
    }
}

}  // namespace dl
