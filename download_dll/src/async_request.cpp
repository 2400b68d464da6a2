#include "async_request.h"

#include <atomic>
#include <string>

#include "address_wait.h"
#include "errors.h"
#include "read_ahead.h"

namespace dl {

// Shared with WinHTTP's notification threads: freed by whichever of the
// request's owner and the closing notice lets go last.
struct completion_state {
    HANDLE done = address_wait_available() ? nullptr : CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> owners{1};
    // Most steps complete inside the call that starts them; only a caller
    // that has to wait is woken.
    enum : unsigned { pending, waiting, complete };
    std::atomic<unsigned> phase{complete};
    // The running step's time-out, counted from the last sign of progress.
    std::atomic<DWORD> limit_ms{0};
    std::atomic<DWORD> since{0};
    DWORD error = 0;
    // What WinHTTP may still use after the owner has let go.
    std::string body;
    // The body's steps: only the read-ahead queries and reads.
    read_ahead blocks{done};

    ~completion_state() {
        if (done) CloseHandle(done);
        if (closed) CloseHandle(closed);
    }
    void finish(DWORD step_error) {
        error = step_error;
        if (phase.exchange(complete) == waiting) wake_waiter(phase, done);
    }
    // Before a step is started.
    void begin(DWORD limit) {
        restart(limit);
        phase = pending;
    }
    void restart(DWORD limit) {
        since = GetTickCount();
        limit_ms = limit;
    }
    void release() {
        if (owners.fetch_sub(1) == 1) delete this;
    }
};

namespace {

void CALLBACK on_status(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto *state = reinterpret_cast<completion_state *>(context);
    if (!state) return;
    switch (status) {
    // Each phase of a step has its own time-out, as WinHTTP's own settings do.
    case WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER:
        state->restart(connect_timeout_ms);
        break;
    case WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER:
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
        state->restart(send_timeout_ms);
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_SENT:
        state->restart(receive_timeout_ms);
        break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        state->finish(0);
        break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        state->blocks.on_data_available(handle, *static_cast<DWORD *>(info));
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        state->blocks.on_read_complete(handle, length);
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
        const auto &result = *static_cast<WINHTTP_ASYNC_RESULT *>(info);
        if (result.dwResult == API_QUERY_DATA_AVAILABLE || result.dwResult == API_READ_DATA)
            state->blocks.on_error(result);
        else
            state->finish(result.dwError ? result.dwError : ERROR_WINHTTP_INTERNAL_ERROR);
        break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        SetEvent(state->closed);
        state->release();
        break;
    default:
        break;
    }
}

}  // namespace

async_request::async_request(HINTERNET connection, const wchar_t *verb, const wchar_t *object_name, DWORD flags,
                             std::function<void()> idle)
    : idle_(std::move(idle)) {
    const char *step = "WinHttpOpenRequest() failed";
    handle_ = WinHttpOpenRequest(connection, verb, object_name, nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (!handle_) throw_last_error(step);
    state_ = new completion_state;
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(state_);
    // The context first: until then the request has the session's, which
    // is not a request's state.
    if ((!state_->done && !address_wait_available()) || !state_->closed ||
        !WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
        WinHttpSetStatusCallback(handle_, on_status,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                     WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER | WINHTTP_CALLBACK_FLAG_SEND_REQUEST,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
        DWORD error = GetLastError();
        WinHttpSetStatusCallback(handle_, nullptr, 0, 0);
        WinHttpCloseHandle(handle_);
        delete state_;
        throw_error(error ? error : ERROR_OUTOFMEMORY, step);
    }
    ++state_->owners;  // the closing notice's share
}

async_request::~async_request() {
    // A read-ahead step still in flight must not call WinHTTP with this
    // handle's value once it is closed: the next request may get it.
    state_->blocks.stop();
    WinHttpCloseHandle(handle_);
    // The notice normally comes at once; a platform still stuck in a
    // stalled receive sends it later, and the state waits for it.
    WaitForSingleObject(state_->closed, 500);
    state_->release();
}

template <class Wait>
void async_request::wait_in_slices(const char *step, Wait wait_once) {
    for (;;) {
        DWORD elapsed = GetTickCount() - state_->since;
        DWORD limit = state_->limit_ms;
        if (elapsed >= limit) throw_error(ERROR_WINHTTP_TIMEOUT, step);
        DWORD slice = limit - elapsed < idle_slice_ms ? limit - elapsed : idle_slice_ms;
        if (wait_once(slice)) return;
        idle_();
    }
}

void async_request::wait(const char *step) {
    unsigned expected = completion_state::pending;
    if (state_->phase.compare_exchange_strong(expected, completion_state::waiting))
        wait_in_slices(step, [this](DWORD slice) {
            return wait_while_equal(state_->phase, completion_state::waiting, slice, state_->done);
        });
    if (state_->error) throw_error(state_->error, step);
}

void async_request::send(const wchar_t *headers, std::string_view body) {
    const char *step = "WinHttpSendRequest() failed";
    state_->body.assign(body);
    state_->begin(connect_timeout_ms);  // name resolution and connection
    const DWORD length = static_cast<DWORD>(body.size());
    if (!WinHttpSendRequest(handle_, headers ? headers : WINHTTP_NO_ADDITIONAL_HEADERS,
                            headers ? static_cast<DWORD>(-1) : 0, length ? state_->body.data() : WINHTTP_NO_REQUEST_DATA,
                            length, length, reinterpret_cast<DWORD_PTR>(state_)))
        throw_last_error(step);
    wait(step);
}

void async_request::receive_response() {
    const char *step = "WinHttpReceiveResponse() failed";
    state_->begin(receive_timeout_ms);
    if (!WinHttpReceiveResponse(handle_, nullptr)) throw_last_error(step);
    wait(step);
}

DWORD async_request::query_data_available() {
    const char *step = "WinHttpQueryDataAvailable() failed";
    read_ahead &blocks = state_->blocks;
    if (reading_) {
        blocks.release_front();
    } else {
        reading_ = true;
        blocks.start(handle_);
    }
    if (!blocks.ready()) {
        state_->restart(receive_timeout_ms);
        wait_in_slices(step, [&blocks](DWORD slice) { return blocks.wait(slice); });
    }
    const read_ahead::block &b = blocks.front();
    if (b.query_error) throw_error(b.query_error, step);
    return b.available;
}

const char *async_request::read_data(DWORD &read) {
    const read_ahead::block &b = state_->blocks.front();
    if (b.read_error) throw_error(b.read_error, "WinHttpReadData() failed.");
    read = b.read;
    return b.data.data();
}

}  // namespace dl
