// The body of a response, read ahead from WinHTTP's own completion notices:
// data available -> read it -> ask again, without a thread hand-off per
// block. Under Wine every query issued from the owner's thread on an empty
// receive buffer is queued to WinHTTP's worker and costs a wake on each
// side; issued from the notice, it joins the worker's own running list.
//
// Each step's outcome is recorded in order in a ring of reused blocks, so
// the owner can replay the steps one by one as if it had made them. Only
// one side drives the chain at a time: WinHTTP's thread while it runs, the
// owner when it starts the chain or restarts it after a pause (the ring was
// full). All of it lives in the request's shared state: WinHTTP may still
// write into a block after the owner has let go.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <cstddef>
#include <vector>

namespace dl {

class read_ahead {
public:
    // The bound on what is read but not yet taken.
    static constexpr unsigned max_blocks = 64;
    static constexpr std::size_t max_bytes = 1024 * 1024;
    // A waiting owner is woken for this much, for the end, or after its nap.
    static constexpr unsigned batch_blocks = 16;
    static constexpr std::size_t batch_bytes = 128 * 1024;
    static constexpr DWORD nap_ms = 5;

    struct block {
        std::vector<char> data;
        DWORD available = 0;    // the query's answer
        DWORD read = 0;         // the read's count
        DWORD query_error = 0;  // the query failed (nothing else is set)
        DWORD read_error = 0;   // the read of `available` bytes failed
    };

    // `wake_event` is the owner's event where the platform has no address
    // waits, else null.
    explicit read_ahead(HANDLE wake_event) : wake_event_(wake_event) {}
    read_ahead(const read_ahead &) = delete;
    read_ahead &operator=(const read_ahead &) = delete;

    // The owner's side.
    // Issues the first query.
    void start(HINTERNET request);
    // True while a recorded block waits to be taken.
    bool ready() const { return recorded_.load() != taken_.load(); }
    // Sleeps until a block is recorded or `slice_ms` passes; true if one was.
    bool wait(DWORD slice_ms);
    // The oldest block not yet released; call only when ready().
    const block &front() const { return ring_[taken_.load(std::memory_order_relaxed) % max_blocks]; }
    // Done with front(): its storage goes back to the chain, which is
    // restarted once it has room again.
    void release_front();

    // Before the owner closes the request: the chain makes no WinHTTP call
    // after this returns. A step still in flight may notify later, when the
    // handle's value can already belong to another request.
    void stop();

    // WinHTTP's notices while the body is read; `request` is the handle the
    // notice came for.
    void on_data_available(HINTERNET request, DWORD available);
    void on_read_complete(HINTERNET request, DWORD read);
    void on_error(const WINHTTP_ASYNC_RESULT &result);

private:
    block &current() { return ring_[recorded_.load(std::memory_order_relaxed) % max_blocks]; }
    bool has_room() const;
    // The driver's steps.
    void query(HINTERNET request);
    // Records the failure of the call just made (its last error) as the
    // current block's `step_error`.
    void call_failed(DWORD block::*step_error);
    void go_on(HINTERNET request);
    // Runs `call` unless stopped; ends the chain if stopped.
    template <class Call>
    void call_unless_stopped(Call call);
    void publish();
    void end();

    HANDLE wake_event_;
    HINTERNET request_ = nullptr;
    block ring_[max_blocks];
    // Blocks recorded by the driver and released by the owner; both only grow.
    std::atomic<unsigned> recorded_{0};
    std::atomic<unsigned> taken_{0};
    std::atomic<std::size_t> held_bytes_{0};
    // Set by a driver that stopped for want of room; whoever clears it drives on.
    std::atomic<bool> paused_{false};
    enum : unsigned { not_waiting, waits_for_batch, waits_for_each };
    std::atomic<unsigned> owner_waits_{not_waiting};
    std::atomic<bool> stopped_{false};
    // WinHTTP calls of the chain under way (nested when one completes inside
    // the call and the chain runs on from there).
    std::atomic<unsigned> calling_{0};
    // The driver's own: an end, or a failure, has been recorded.
    bool ended_ = false;
};

}  // namespace dl
