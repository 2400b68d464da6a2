// Sole owner of one WinHTTP handle (session, connection or request).
#pragma once

#include <windows.h>
#include <winhttp.h>

namespace dl {

class winhttp_handle {
public:
    winhttp_handle() = default;
    explicit winhttp_handle(HINTERNET h) : handle_(h) {}
    winhttp_handle(const winhttp_handle &) = delete;
    winhttp_handle &operator=(const winhttp_handle &) = delete;
    ~winhttp_handle() {
        if (handle_) WinHttpCloseHandle(handle_);
    }
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_ = nullptr;
};

}  // namespace dl
