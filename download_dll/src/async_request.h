// A WinHTTP request in asynchronous mode, waited for in short slices: while
// nothing arrives, the caller is asked again every slice whether to go on,
// and a phase of a step (connecting, sending, waiting for the answer) that
// takes longer than its time-out fails with ERROR_WINHTTP_TIMEOUT. Under Wine, WinHTTP itself waits for response
// headers for ever, and a synchronous call cannot be interrupted at all.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <functional>
#include <string_view>

namespace dl {

// The platform's documented default time-outs, enforced here.
constexpr DWORD connect_timeout_ms = 60000;
constexpr DWORD send_timeout_ms = 30000;
constexpr DWORD receive_timeout_ms = 30000;
// At most this long between two calls of `idle` while a step waits.
constexpr DWORD idle_slice_ms = 200;

struct completion_state;

class async_request {
public:
    // The connection must belong to a session opened with WINHTTP_FLAG_ASYNC.
    // `idle` runs on the caller's thread between slices and may throw to stop.
    // Throws the system error "WinHttpOpenRequest() failed".
    async_request(HINTERNET connection, const wchar_t *verb, const wchar_t *object_name, DWORD flags,
                  std::function<void()> idle);
    async_request(const async_request &) = delete;
    async_request &operator=(const async_request &) = delete;
    // Closes the request; whatever is still pending completes into state
    // that lives until WinHTTP's closing notice.
    ~async_request();

    HINTERNET get() const { return handle_; }

    // Each starts one step and waits for it; failures are system errors
    // with the step's failure text.
    void send(const wchar_t *headers, std::string_view body);
    void receive_response();
    // The body is read ahead on WinHTTP's own thread (see read_ahead.h);
    // these replay its steps in order. The first call starts the reading;
    // each call answers the next query, waiting while none is recorded, and
    // hands the previous block back.
    DWORD query_data_available();
    // The bytes the last answered query announced, read in full unless the
    // body ended: `read` receives the count. The data stays valid until the
    // next query_data_available.
    const char *read_data(DWORD &read);

private:
    // Waits in slices, calling `idle` between them, until `wait_once`
    // reports completion or the step's time-out passes.
    template <class Wait>
    void wait_in_slices(const char *step, Wait wait_once);
    void wait(const char *step);

    HINTERNET handle_ = nullptr;
    completion_state *state_ = nullptr;
    std::function<void()> idle_;
    bool reading_ = false;
};

}  // namespace dl
