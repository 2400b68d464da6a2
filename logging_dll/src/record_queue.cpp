#include "record_queue.h"

#include <cstring>
#include <utility>

namespace logging {

namespace {

// Bounds the memory an idle core keeps: slots, and text storage.
constexpr std::size_t kept_slots = 4096;
constexpr std::size_t kept_text = 1024 * 1024;

// Touches every page, so that the faults of fresh memory happen here, at once.
void touch(char *data, std::size_t size) {
    volatile char *page = data;
    for (std::size_t at = 0; at < size; at += 4096) page[at] = 0;
}

}  // namespace

char *record_queue::room_for(std::size_t length) {
    // The chunk in use, or the next one that has room: a spare, a fresh one,
    // or one of a long text's own size.
    while (current_ < chunks_.size()) {
        chunk &c = chunks_[current_];
        if (c.capacity - c.used >= length) return c.data.get() + c.used;
        if (c.used == 0 && length > c.capacity) break;  // a spare too small for this text
        ++current_;
    }
    const std::size_t size = length > chunk_bytes ? length : chunk_bytes;
    chunk fresh;
    fresh.data.reset(new char[size]);
    // A long text's own chunk is filled at once by the text and not kept.
    if (size == chunk_bytes) touch(fresh.data.get(), size);
    fresh.capacity = size;
    if (current_ < chunks_.size())
        chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(current_), std::move(fresh));
    else
        chunks_.push_back(std::move(fresh));
    return chunks_[current_].data.get();
}

log_record &record_queue::append(const char *text, std::size_t length) {
    if (count_ == blocks_.size() * block_slots) {
        std::unique_ptr<log_record[]> block(new log_record[block_slots]);
        blocks_.push_back(std::move(block));
    }
    char *at = room_for(length);
    std::memcpy(at, text, length);
    chunks_[current_].used += length;
    log_record &r = (*this)[count_++];
    r.message = std::string_view(at, length);
    return r;
}

void record_queue::drop_last() {
    // The last text ends the chunk in use; its room goes to the next text.
    log_record &last = (*this)[--count_];
    chunks_[current_].used -= last.message.size();
    last.delivered.reset();
}

void record_queue::swap(record_queue &other) noexcept {
    blocks_.swap(other.blocks_);
    chunks_.swap(other.chunks_);
    std::swap(count_, other.count_);
    std::swap(current_, other.current_);
}

void record_queue::recycle() {
    for (std::size_t i = 0; i < count_; ++i) (*this)[i].delivered.reset();
    if (blocks_.size() * block_slots > kept_slots) blocks_.resize(kept_slots / block_slots);
    // Ordinary chunks are kept up to the bound; a long text's own chunk is not.
    std::size_t kept = 0;
    std::vector<chunk> spare;
    for (chunk &c : chunks_) {
        if (c.capacity != chunk_bytes || kept + c.capacity > kept_text) continue;
        kept += c.capacity;
        c.used = 0;
        spare.push_back(std::move(c));
    }
    chunks_.swap(spare);
    count_ = 0;
    current_ = 0;
}

}  // namespace logging
