// The logging core: message calls capture and queue records; one writer
// thread per core writes them in batches to the attached streams.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

#include "logging.h"
#include "record.h"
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

private:
    void writer_loop();
    // Writes one batch; on an exception returns the records not yet taken.
    bool write_batch(std::deque<log_record> &batch);
    void wake_writer();
    void update_accepted();  // under the table lock

    std::mt19937 id_generator_;
    std::uniform_int_distribution<std::int32_t> id_distribution_{0, 2147483647};

    std::mutex table_lock_;
    std::unordered_map<std::int32_t, std::unique_ptr<stream>> streams_;
    // Union of the attached filters: message calls check it without the table lock.
    std::atomic<std::uint32_t> accepted_{0};

    std::atomic<bool> indent_lock_{false};
    std::unordered_map<std::uint32_t, std::int16_t> indent_levels_;
    std::atomic<std::int16_t> indent_size_{4};
    std::atomic<bool> synchronization_{false};
    const std::uint32_t creator_thread_;

    std::thread writer_;
    bool started_ = false;  // under the queue mutex
    bool running_ = false;  // under the queue mutex
    bool busy_ = false;     // under the queue mutex
    std::mutex queue_mutex_;
    std::deque<log_record> pending_;
    std::condition_variable written_;  // a batch ended (with the queue mutex)

    std::shared_ptr<std::mutex> wake_mutex_ = std::make_shared<std::mutex>();
    std::condition_variable wake_;
    bool writer_waiting_ = false;  // under the wake mutex
};

}  // namespace logging
