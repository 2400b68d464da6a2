// One queued message with the context captured at the call.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace logging {

struct log_record {
    std::int16_t indent_level = 0;
    std::int16_t indent_size = 0;
    std::int64_t time = 0;  // 100 ns units since 1970-01-01 00:00:00 UTC
    std::uint64_t process_id = 0;
    std::uint64_t thread_id = 0;
    std::int32_t severity = 0;
    // The text lives in its queue's storage, which never moves it.
    std::string_view message;
    // A synchronised call's answer: set by the writer once the record's
    // batch has ended, true when its line reached at least one stream.
    std::shared_ptr<std::atomic<bool>> delivered;
};

}  // namespace logging
