#include "record_queue.h"

#include <utility>

namespace logging {

namespace {

// Bounds the memory an idle core keeps: slots, and text storage.
constexpr std::size_t kept_slots = 4096;
constexpr std::size_t kept_text = 1024 * 1024;

}  // namespace

log_record &record_queue::append(const char *text, std::size_t length) {
    const std::size_t at = text_.size();
    text_.append(text, length);
    if (count_ == slots_.size()) {
        try {
            slots_.emplace_back();
        } catch (...) {
            text_.resize(at);
            throw;
        }
    }
    log_record &r = slots_[count_++];
    r.text_offset = at;
    r.text_length = length;
    return r;
}

void record_queue::seal() {
    const std::string_view all = text_;
    for (std::size_t i = 0; i < count_; ++i) slots_[i].message = all.substr(slots_[i].text_offset, slots_[i].text_length);
}

void record_queue::swap(record_queue &other) noexcept {
    slots_.swap(other.slots_);
    text_.swap(other.text_);
    std::swap(count_, other.count_);
}

void record_queue::recycle() {
    if (slots_.size() > kept_slots) slots_.resize(kept_slots);
    for (std::size_t i = 0; i < count_ && i < slots_.size(); ++i) slots_[i].delivered.reset();
    if (text_.capacity() > kept_text)
        std::string().swap(text_);
    else
        text_.clear();
    count_ = 0;
}

}  // namespace logging
