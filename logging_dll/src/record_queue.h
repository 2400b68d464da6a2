// Records in arrival order, in slots that are reused: once warm, queueing a
// message only copies its text into storage a former record left behind.
// The writer swaps the whole queue out for its own emptied one.
#pragma once

#include <cstddef>
#include <vector>

#include "record.h"

namespace logging {

class record_queue {
public:
    // The slot for a new record at the tail; every field is the caller's to set.
    log_record &append();
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    log_record &operator[](std::size_t i) { return slots_[i]; }
    void swap(record_queue &other) noexcept;
    // Empties the queue, keeping a bounded number of slots and their storage.
    void recycle();
    // Takes back the record appended last.
    void drop_last() { --count_; }

private:
    std::vector<log_record> slots_;
    std::size_t count_ = 0;
};

}  // namespace logging
