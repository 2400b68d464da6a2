// Sole owner of an asynchronous WinHTTP session that, when closed, waits
// until WinHTTP has let go of the session and of everything opened in it.
// The last step of a request may finish on WinHTTP's own thread, which then
// also destroys the request, its connection and its TLS channel: a caller
// that returned and ended its process meanwhile would end it in the middle
// of that work.
#pragma once

#include <windows.h>
#include <winhttp.h>

namespace dl {

struct session_closing;

class winhttp_session {
public:
    // Opens the session (WinHttpOpen with WINHTTP_FLAG_ASYNC); check with
    // operator bool and GetLastError, as for WinHttpOpen.
    winhttp_session(const wchar_t *agent, DWORD access_type, const wchar_t *proxy_name);
    winhttp_session(const winhttp_session &) = delete;
    winhttp_session &operator=(const winhttp_session &) = delete;
    ~winhttp_session();

    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

    // Once the work is done: closing then waits for WinHTTP's end, at most
    // this long. Without it (a failure or a cancel, whose request may still
    // be stuck in a stalled receive) the session is closed at once.
    void wait_when_closed(DWORD ms) { closing_wait_ms_ = ms; }

private:
    HINTERNET handle_ = nullptr;
    DWORD closing_wait_ms_ = 0;
    session_closing *closing_ = nullptr;
};

}  // namespace dl
