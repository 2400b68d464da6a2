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
        slots_[i].failed_batches = 0;
    }
    count_ = 0;
}

void record_queue::put_back_front(record_queue &from, std::size_t first, std::uint8_t max_failures) {
    std::vector<log_record> merged;
    merged.reserve(from.count_ - first + count_);
    for (std::size_t i = first; i < from.count_; ++i) {
        log_record &r = from.slots_[i];
        if (++r.failed_batches < max_failures) merged.push_back(std::move(r));
    }
    for (std::size_t i = 0; i < count_; ++i) merged.push_back(std::move(slots_[i]));
    count_ = merged.size();
    slots_ = std::move(merged);
}

}  // namespace logging
