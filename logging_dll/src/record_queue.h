// Records in arrival order, in slots that are reused, their texts one after
// another in chunks of storage that are reused too. Nothing a caller queues
// is ever moved: a full chunk is followed by another, never grown. Memory
// handed out for the first time is touched all at once when it is taken, so
// the page faults of fresh memory fall on one call in a thousand instead of
// on every call that crosses into a new page. The writer swaps the whole
// queue out for its own emptied one, so chunks and slots go round between
// the two and stay warm.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "record.h"

namespace logging {

class record_queue {
public:
    // Text storage is taken this much at a time; a longer text gets a chunk
    // of its own size.
    static constexpr std::size_t chunk_bytes = 64 * 1024;
    static constexpr std::size_t block_slots = 1024;

    // The slot for a new record at the tail, its message a copy of the
    // text; every other field is the caller's to set.
    log_record &append(const char *text, std::size_t length);
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    log_record &operator[](std::size_t i) { return blocks_[i / block_slots][i % block_slots]; }
    void swap(record_queue &other) noexcept;
    // Empties the queue, keeping a bounded number of slots and chunks.
    void recycle();
    // Takes back the record appended last.
    void drop_last();

private:
    struct chunk {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };
    char *room_for(std::size_t length);

    std::vector<std::unique_ptr<log_record[]>> blocks_;
    std::size_t count_ = 0;
    std::vector<chunk> chunks_;  // up to `current_` they hold texts; the rest are spare
    std::size_t current_ = 0;    // the chunk texts go into
};

}  // namespace logging
