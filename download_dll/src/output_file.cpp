#include "output_file.h"

#include <stdexcept>

#include "errors.h"
#include "text_codec.h"

namespace dl {

output_file::output_file(const wchar_t *path)
    : path_(path),
      handle_(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("File " + to_ansi(path_) + " could not be opened.");
}

output_file::~output_file() { CloseHandle(handle_); }

void output_file::write(const char *data, std::size_t size) {
    while (size > 0) {
        DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle_, data, chunk, &written, nullptr) || written == 0) {
            DWORD error = written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : GetLastError();
            throw_error(error, "File " + to_ansi(path_) + " could not be written");
        }
        data += written;
        size -= written;
        position_ += written;
    }
}

}  // namespace dl
