#include "record_queue.h"

#include <utility>

namespace logging {

namespace {

// Bounds the memory an idle core keeps: slots, and storage per slot.
constexpr std::size_t kept_slots = 4096;
constexpr std::size_t kept_text = 1024;

}  // namespace

log_record &record_queue::append() {
    if (count_ == slots_.size()) slots_.emplace_back();
    return slots_[count_++];
}

void record_queue::swap(record_queue &other) noexcept {
    slots_.swap(other.slots_);
    std::swap(count_, other.count_);
}

void record_queue::recycle() {
    if (slots_.size() > kept_slots) slots_.resize(kept_slots);
    for (std::size_t i = 0; i < count_ && i < slots_.size(); ++i) {
        if (slots_[i].message.capacity() > kept_text) std::string().swap(slots_[i].message);
        slots_[i].delivered.reset();
    }
    count_ = 0;
}

}  // namespace logging
