// Records in arrival order, in slots that are reused, their texts one after
// another in one block of storage: once warm, queueing a message copies its
// text to the end of memory a former batch left behind, and the writer
// reads the texts in order. The writer swaps the whole queue out for its
// own emptied one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "record.h"

namespace logging {

class record_queue {
public:
    // The slot for a new record at the tail, with a copy of the text; every
    // other field is the caller's to set.
    log_record &append(const char *text, std::size_t length);
    // Points every record's message at its text; no append may follow
    // until recycle.
    void seal();
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    log_record &operator[](std::size_t i) { return slots_[i]; }
    void swap(record_queue &other) noexcept;
    // Empties the queue, keeping a bounded number of slots and their storage.
    void recycle();
    // Takes back the record appended last.
    void drop_last() { text_.resize(slots_[--count_].text_offset); }

private:
    std::vector<log_record> slots_;
    std::string text_;
    std::size_t count_ = 0;
};

}  // namespace logging
