#include "read_ahead.h"

#include <exception>
#include <new>

#include "address_wait.h"

namespace dl {

namespace {

DWORD last_error_or_internal() {
    const DWORD error = GetLastError();
    return error ? error : ERROR_WINHTTP_INTERNAL_ERROR;
}

}  // namespace

void read_ahead::start(HINTERNET request) {
    request_ = request;
    query(request);
}

bool read_ahead::wait(DWORD slice_ms) {
    const unsigned seen = taken_.load();
    // A short nap first, in which the driver wakes us only for a batch of
    // blocks: a wake for every block costs the owner about as much as its
    // whole work on the block. A nap that ends with nothing new turns into a
    // wait for the very next block, so a slow line's blocks are not held.
    // The mode is set before the counter is looked at: a driver that records
    // after the look sees the mode; a block recorded before it is seen by
    // the look.
    const DWORD nap = slice_ms < nap_ms ? slice_ms : nap_ms;
    owner_waits_.store(waits_for_batch);
    bool arrived = wait_while_equal(recorded_, seen, nap, wake_event_);
    if (!arrived && nap < slice_ms) {
        owner_waits_.store(waits_for_each);
        arrived = wait_while_equal(recorded_, seen, slice_ms - nap, wake_event_);
    }
    owner_waits_.store(not_waiting);
    return arrived;
}

void read_ahead::release_front() {
    held_bytes_.fetch_sub(front().read);
    taken_.fetch_add(1);
    // Restarted only once half the room is free again, so that an owner
    // slower than the line does not restart the chain for every block.
    if (paused_.load() && recorded_.load() - taken_.load() <= max_blocks / 2 && held_bytes_.load() <= max_bytes / 2 &&
        paused_.exchange(false))
        query(request_);
}

bool read_ahead::has_room() const {
    return recorded_.load() - taken_.load() < max_blocks && held_bytes_.load() < max_bytes;
}

void read_ahead::query(HINTERNET request) {
    block &b = current();
    b.available = b.read = b.query_error = b.read_error = 0;
    // The answer may come inside the call, and the chain run on from there.
    call_unless_stopped([&] {
        if (!WinHttpQueryDataAvailable(request, nullptr)) call_failed(&block::query_error);
    });
}

template <class Call>
void read_ahead::call_unless_stopped(Call call) {
    // Announced before the flag is looked at, and stop() sets the flag before
    // it looks at the calls: one of the two sees the other.
    struct announced {
        std::atomic<unsigned> &calls;
        explicit announced(std::atomic<unsigned> &c) : calls(c) { calls.fetch_add(1); }
        ~announced() { calls.fetch_sub(1); }
    };
    bool stopped;
    {
        announced during(calling_);
        stopped = stopped_.load();
        if (!stopped) call();
    }
    if (stopped) end();
}

void read_ahead::stop() {
    stopped_.store(true);
    // A call already under way returns soon: in asynchronous mode WinHTTP
    // only completes inside a call what it has at hand, and queues the rest.
    // Sleep(0) alone would not let a pool thread of lower priority run.
    for (unsigned round = 0; calling_.load() != 0; ++round) Sleep(round < 64 ? 0 : 1);
}

void read_ahead::call_failed(DWORD block::*step_error) {
    const DWORD error = last_error_or_internal();
    // A failure may come both as a notice inside the call and as the call's
    // result: the first one is recorded.
    if (ended_) return;
    current().*step_error = error;
    end();
}

void read_ahead::on_data_available(HINTERNET request, DWORD available) {
    if (ended_) return;
    block &b = current();
    b.available = available;
    if (available == 0) {
        end();
        return;
    }
    try {
        if (b.data.size() < available) b.data.resize(available);
    } catch (const std::exception &) {
        b.read_error = ERROR_NOT_ENOUGH_MEMORY;
        end();
        return;
    }
    call_unless_stopped([&] {
        if (!WinHttpReadData(request, b.data.data(), available, nullptr)) call_failed(&block::read_error);
    });
}

void read_ahead::on_read_complete(HINTERNET request, DWORD read) {
    if (ended_) return;
    current().read = read;
    if (read == 0) {
        end();
        return;
    }
    publish();
    go_on(request);
}

void read_ahead::on_error(const WINHTTP_ASYNC_RESULT &result) {
    if (ended_) return;
    const DWORD error = result.dwError ? result.dwError : ERROR_WINHTTP_INTERNAL_ERROR;
    block &b = current();
    if (result.dwResult == API_READ_DATA)
        b.read_error = error;
    else
        b.query_error = error;
    end();
}

void read_ahead::go_on(HINTERNET request) {
    if (!has_room()) {
        paused_.store(true);
        // The owner may have made room between the look and the flag; then
        // whichever of the two clears the flag goes on.
        if (!has_room() || !paused_.exchange(false)) return;
    }
    query(request);
}

void read_ahead::publish() {
    held_bytes_.fetch_add(current().read);
    const unsigned recorded = recorded_.fetch_add(1) + 1;
    const unsigned waits = owner_waits_.load();
    if (waits == waits_for_each ||
        (waits == waits_for_batch && (ended_ || recorded - taken_.load() >= batch_blocks ||
                                      held_bytes_.load() >= batch_bytes)))
        wake_waiter(recorded_, wake_event_);
}

void read_ahead::end() {
    ended_ = true;
    publish();
}

}  // namespace dl
