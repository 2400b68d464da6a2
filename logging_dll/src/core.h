// The logging core: message calls capture and queue records; one writer
// thread per core writes them in batches to the attached streams.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

#include "logging.h"
#include "record.h"
#include "record_queue.h"
#include "stream.h"

namespace logging {

class core : public logcoreheader {
public:
    core();
    virtual ~core();  // writes what is pending, stops the writer, destroys attached streams
    core(const core &) = delete;
    core &operator=(const core &) = delete;

    // 0 queued; -3 no attached stream accepts the severity or the text failed.
    int message(std::int32_t severity, const char *format, va_list args);
    void flush();

    // Stream table; the table lock keeps these away from a batch in progress.
    int attach(stream *s);                      // id, or -1 when no free id was found
    stream *detach(int id);                     // null when no stream has that id
    void set_all_filters(std::int16_t filter);
    void set_all_formats(const char *format);

    // Changes the settings of a stream of this core away from any batch.
    template <class Change>
    void edit(stream &s, Change change) {
        std::lock_guard<std::mutex> table(table_lock_);
        change(s);
        update_accepted();
    }

    // Indentation of the calling thread (levels) and of the core (size).
    int set_indent_level(std::int16_t level);  // the previous level, 0 for a thread's first
    int indent_level();
    int change_indent_level(int delta);
    std::int16_t indent_size() const { return indent_size_.load(); }
    std::int16_t set_indent_size(std::int16_t size) { return indent_size_.exchange(size); }

    bool synchronization() const { return synchronization_.load(); }
    bool set_synchronization(bool on) { return synchronization_.exchange(on); }

protected:
    // Starts writer_ on writer_loop; throws when no thread can be started.
    virtual void start_writer();
    void writer_loop();

private:
    // A stream that fails gives up only its own lines of the batch; a
    // record whose variables cannot be built is dropped.
    void write_batch(record_queue &batch);
    void wake_writer();
    void update_accepted();  // under the table lock
    std::int16_t level_of(std::uint32_t thread) const;  // under the indent lock

    // Members are grouped by who touches them, each group on cache lines of
    // its own, so a caller and the writer do not keep stealing each other's
    // lines. Callers read these and rarely anything else of the core:
    alignas(64) std::atomic<std::uint32_t> accepted_{0};  // union of the attached filters
    std::atomic<std::int16_t> indent_size_{4};
    std::atomic<bool> synchronization_{false};
    const std::uint32_t creator_thread_;

    // Bumped by every level change: a caller whose thread-local copy of its
    // level is of the current generation skips the indent lock.
    std::atomic<std::uint32_t> indent_generation_{0};
    const std::uint64_t id_;  // unique for the process's lifetime, unlike the address

    // Callers write these when their copy of the level is stale.
    alignas(64) std::atomic<bool> indent_lock_{false};
    std::unordered_map<std::uint32_t, std::int16_t> indent_levels_;

    // Shared by callers and the writer, under the queue mutex.
    alignas(64) std::mutex queue_mutex_;
    record_queue pending_;
    bool started_ = false;
    // Whether pending_ holds records; written under the queue mutex, read
    // by the idle writer without it.
    std::atomic<bool> has_pending_{false};
    bool running_ = false;
    bool busy_ = false;
    std::condition_variable written_;  // a batch ended (with the queue mutex)
    // The writer gathers records before a small batch (with the queue mutex).
    bool gathering_ = false;
    // Set by a detach: the records queued before it are not held back.
    bool cut_gathering_ = false;
    std::condition_variable gathered_;
    int flush_waiters_ = 0;            // threads waiting on written_

    // The writer's own, and the stream table it walks during a batch.
    alignas(64) record_queue batch_;  // swapped with pending_ under the queue mutex
    std::mutex table_lock_;
    std::unordered_map<std::int32_t, std::unique_ptr<stream>> streams_;
    std::mt19937 id_generator_;
    std::uniform_int_distribution<std::int32_t> id_distribution_{0, 2147483647};
    std::thread writer_;

    alignas(64) std::mutex wake_mutex_;
    std::condition_variable wake_;
    // Set and cleared by the writer under the wake mutex; callers may read it
    // without: it is set before the writer lets go of the queue mutex.
    std::atomic<bool> writer_waiting_{false};
};

// Attaching, detaching and changing a stream's settings hold this lock
// first (then a core's table lock), so a change never misses the core the
// stream is being attached to.
std::mutex &ownership_lock();

template <class Change>
void edit_settings(stream &s, Change change) {
    std::lock_guard<std::mutex> owners(ownership_lock());
    if (s.owner)
        s.owner->edit(s, change);
    else
        change(s);
}

}  // namespace logging
