#include "winhttp_session.h"

#include <atomic>
#include <new>

namespace dl {

// Shared with the notice: freed by whichever of the owner and the notice
// lets go last, so a notice after the owner stopped waiting finds it.
struct session_closing {
    HINTERNET session = nullptr;
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> owners{2};

    ~session_closing() {
        if (closed) CloseHandle(closed);
    }
    void release() {
        if (owners.fetch_sub(1) == 1) delete this;
    }
};

namespace {

void CALLBACK on_session_status(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    auto *closing = reinterpret_cast<session_closing *>(context);
    // Connections opened in the session inherit this callback and its context.
    if (status != WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING || !closing || handle != closing->session) return;
    SetEvent(closing->closed);
    closing->release();
}

}  // namespace

winhttp_session::winhttp_session(const wchar_t *agent, DWORD access_type, const wchar_t *proxy_name) {
    handle_ = WinHttpOpen(agent, access_type, proxy_name ? proxy_name : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                          WINHTTP_FLAG_ASYNC);
    if (!handle_) return;
    // Without the notice the session is simply closed, as any other handle.
    auto *closing = new (std::nothrow) session_closing;
    if (!closing) return;
    closing->session = handle_;
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(closing);
    if (!closing->closed ||
        !WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
        WinHttpSetStatusCallback(handle_, on_session_status, WINHTTP_CALLBACK_FLAG_HANDLES, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK) {
        WinHttpSetStatusCallback(handle_, nullptr, 0, 0);
        context = 0;
        WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
        delete closing;
        return;
    }
    closing_ = closing;
}

winhttp_session::~winhttp_session() {
    if (!handle_) return;
    WinHttpCloseHandle(handle_);
    if (!closing_) return;
    // WinHTTP tells of the session's end last: after the connections and
    // requests opened in it, which hold it, are destroyed.
    if (closing_wait_ms_) WaitForSingleObject(closing_->closed, closing_wait_ms_);
    closing_->release();
}

}  // namespace dl
