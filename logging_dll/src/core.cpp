#include "core.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "message_format.h"
#include "text_scan.h"
#include "record_format.h"

namespace logging {

namespace {

// A stream that cannot prepare its batch (a log file another program holds
// while it is due to rotate) is tried a few times, then gives up the batch's
// lines; the other streams write theirs meanwhile.
constexpr int begin_attempts = 3;
constexpr DWORD retry_pause_ms = 50;
// Before it blocks, the writer yields this many times to catch the next
// records: waking a blocked thread costs a caller microseconds under Wine.
constexpr int yields_before_blocking = 32;
// Every batch takes the log file's mutex and opens and closes the file: a
// writer woken for a few records waits this long for more, unless somebody
// waits for them (a flush, a synchronised call, terminate).
constexpr auto gathering_time = std::chrono::milliseconds(10);
constexpr std::size_t enough_records = 512;

std::int64_t now_since_1970() {
    // The precise call is the cheaper one too, but Windows 7 lacks it.
    using time_call = void(WINAPI *)(LPFILETIME);
    static const time_call get_time = [] {
        auto precise = reinterpret_cast<time_call>(
            reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
        return precise ? precise : &GetSystemTimeAsFileTime;
    }();
    FILETIME ft;
    get_time(&ft);
    std::int64_t since_1601 = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return since_1601 - 116444736000000000LL;
}

std::atomic<std::uint64_t> next_core_id{1};

// The calling thread's level as last looked up, and in which core and generation.
struct indent_copy {
    std::uint64_t core = 0;
    std::uint32_t generation = 0;
    std::int16_t level = 0;
};
thread_local indent_copy my_indent;

class spin_guard {
public:
    explicit spin_guard(std::atomic<bool> &flag) : flag_(flag) {
        while (flag_.exchange(true, std::memory_order_acquire)) SwitchToThread();
    }
    ~spin_guard() { flag_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> &flag_;
};

}  // namespace

core::core()
    : creator_thread_(GetCurrentThreadId()), id_(next_core_id.fetch_add(1)), id_generator_(std::random_device{}()) {
    tag = 0x6C6F67636F726500ull;
}

core::~core() {
    bool started;
    {
        std::lock_guard<std::mutex> q(queue_mutex_);
        started = started_;
        running_ = false;  // under the queue mutex, so the writer cannot miss it
        if (gathering_) gathered_.notify_one();
    }
    if (started) {
        wake_writer();
        writer_.join();
    }
}

int core::message(std::int32_t severity, const char *format, va_list args) {
    if ((accepted_.load(std::memory_order_acquire) & static_cast<std::uint32_t>(severity)) == 0) return -3;

    std::int16_t level;
    const std::uint32_t generation = indent_generation_.load(std::memory_order_acquire);
    indent_copy &mine = my_indent;
    if (mine.core == id_ && mine.generation == generation) {
        level = mine.level;
    } else {
        spin_guard g(indent_lock_);
        level = level_of(GetCurrentThreadId());
        mine = {id_, generation, level};
    }
    const std::int16_t size = indent_size_.load();
    const std::int64_t time = now_since_1970();

    // Short texts are formatted on the stack; only longer ones are measured
    // again into a heap buffer of their exact size.
    char stack_text[1024];
    std::unique_ptr<char[]> heap_text;
    const char *text = stack_text;
    va_list again;
    va_copy(again, args);
    int count = format_message(stack_text, sizeof stack_text, format, args);
    if (count >= 0 && static_cast<std::size_t>(count) + 1 > 1023) {
        heap_text.reset(new char[static_cast<std::size_t>(count) + 1]);
        format_message(heap_text.get(), static_cast<std::size_t>(count) + 1, format, again);
        text = heap_text.get();
    }
    va_end(again);
    if (count < 0) return -3;
    const std::size_t length = text_length(text);  // up to the first zero byte
    const bool synchronised = synchronization_.load();
    std::shared_ptr<std::atomic<bool>> delivered;
    if (synchronised) delivered = std::make_shared<std::atomic<bool>>(false);

    {
        std::lock_guard<std::mutex> q(queue_mutex_);
        const bool was_empty = pending_.empty();
        log_record &r = pending_.append(text, length);
        r.indent_level = level;
        r.indent_size = size;
        r.time = time;
        r.process_id = GetCurrentProcessId();
        r.thread_id = GetCurrentThreadId();
        r.severity = severity;
        r.delivered = std::move(delivered);
        // Written only when the queue turns non-empty, so this line stays put.
        if (was_empty) has_pending_.store(true, std::memory_order_release);
        if (!started_) {
            // A writer that cannot start leaves the core as it was: nothing
            // queued, nothing for flush or terminate to wait for.
            running_ = true;
            try {
                start_writer();
            } catch (...) {
                running_ = false;
                pending_.drop_last();
                if (pending_.empty()) has_pending_.store(false, std::memory_order_relaxed);
                throw;
            }
            started_ = true;
        }
        if (synchronised) delivered = r.delivered;
        if (gathering_ && pending_.size() == enough_records) gathered_.notify_one();
    }
    if (!synchronised) {
        wake_writer();
        return 0;
    }
    flush();
    return delivered->load() ? 0 : -3;
}

void core::start_writer() { writer_ = std::thread(&core::writer_loop, this); }

void core::wake_writer() {
    // The writer sets the flag before it lets go of the queue mutex, so a
    // record queued after its last look always finds it set; taking the wake
    // mutex then makes sure the writer is inside its wait.
    if (!writer_waiting_.load()) return;
    std::lock_guard<std::mutex> w(wake_mutex_);
    wake_.notify_one();
}

void core::flush() {
    {
        std::lock_guard<std::mutex> q(queue_mutex_);
        if (!started_ || !running_) return;
    }
    wake_writer();
    std::unique_lock<std::mutex> q(queue_mutex_);
    ++flush_waiters_;
    if (gathering_) gathered_.notify_one();
    written_.wait(q, [this] { return (pending_.empty() && !busy_) || !running_; });
    --flush_waiters_;
}

void core::writer_loop() {
    std::unique_lock<std::mutex> q(queue_mutex_);
    for (;;) {
        // Polled without the queue mutex: a flag that callers write only when
        // the queue turns non-empty keeps the writer off their cache lines.
        if (pending_.empty() && running_) {
            q.unlock();
            for (int i = 0; i < yields_before_blocking && !has_pending_.load(std::memory_order_acquire); ++i)
                SwitchToThread();
            q.lock();
        }
        while (pending_.empty()) {
            if (!running_) return;
            std::unique_lock<std::mutex> w(wake_mutex_);
            writer_waiting_ = true;
            q.unlock();
            wake_.wait(w);
            writer_waiting_ = false;
            w.unlock();
            q.lock();
        }
        if (pending_.size() < enough_records && flush_waiters_ == 0 && running_ && !cut_gathering_) {
            gathering_ = true;
            gathered_.wait_for(q, gathering_time, [this] {
                return pending_.size() >= enough_records || flush_waiters_ > 0 || !running_ || cut_gathering_;
            });
            gathering_ = false;
        }
        busy_ = true;
        batch_.swap(pending_);
        cut_gathering_ = false;
        has_pending_.store(false, std::memory_order_relaxed);
        q.unlock();

        try {
            write_batch(batch_);
        } catch (...) {
            // Only its own bookkeeping can fail before any stream began: the
            // batch is lost, the writer goes on.
        }
        batch_.recycle();  // the writer's own: callers need not wait for it

        q.lock();
        busy_ = false;
        if (flush_waiters_ > 0) written_.notify_all();
    }
}

namespace {

// Ends a stream's batch whatever happened in it: it must not keep its mutex
// or its file.
void end_quietly(stream &s) {
    try {
        s.end_batch();
    } catch (...) {
        s.lines_lost = true;
    }
}

bool begin(stream &s) {
    for (int attempt = 1;; ++attempt) {
        try {
            return s.begin_batch();
        } catch (...) {
            end_quietly(s);
            if (attempt == begin_attempts) return false;
        }
        Sleep(retry_pause_ms);
    }
}

}  // namespace

void core::write_batch(record_queue &batch) {
    std::lock_guard<std::mutex> table(table_lock_);
    struct prepared {
        stream *s;
        bool ready;
    };
    std::vector<prepared> streams;
    streams.reserve(streams_.size());
    for (auto &[id, s] : streams_) {
        s->lines_lost = false;
        const bool ready = begin(*s);
        if (!ready) s->lines_lost = true;
        streams.push_back({s.get(), ready});
    }

    // Which stream took which synchronised record; they learn at the end
    // whether their line reached a stream.
    std::vector<std::pair<std::size_t, stream *>> taken;
    variable_builder builder;
    record_variables vars;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const log_record &record = batch[i];
        try {
            builder.build(record, vars);
        } catch (...) {
            continue;  // the record cannot become a line for any stream
        }
        for (prepared &p : streams) {
            if (!p.ready || !p.s->accepts(record.severity)) continue;
            try {
                p.s->output(vars);
                if (record.delivered) taken.emplace_back(i, p.s);
            } catch (...) {
                p.s->lines_lost = true;  // this line only; the stream goes on
            }
        }
    }
    for (prepared &p : streams) end_quietly(*p.s);
    for (auto &[i, s] : taken)
        if (!s->lines_lost) batch[i].delivered->store(true);
}

std::mutex &ownership_lock() {
    static std::mutex lock;
    return lock;
}

int core::attach(stream *s) {
    std::lock_guard<std::mutex> owners(ownership_lock());
    std::lock_guard<std::mutex> table(table_lock_);
    std::size_t draws = streams_.size() + 3;
    for (std::size_t i = 0; i < draws; ++i) {
        std::int32_t id = id_distribution_(id_generator_);
        if (streams_.count(id)) continue;
        streams_.emplace(id, std::unique_ptr<stream>(s));
        s->owner = this;
        update_accepted();
        return id;
    }
    return -1;
}

stream *core::detach(int id) {
    {
        // Records queued before the detach go to the stream as soon as the
        // writer can take them, as they would without the gathering.
        std::lock_guard<std::mutex> q(queue_mutex_);
        if (!pending_.empty()) cut_gathering_ = true;
        if (gathering_) gathered_.notify_one();
    }
    std::lock_guard<std::mutex> owners(ownership_lock());
    std::lock_guard<std::mutex> table(table_lock_);
    auto it = streams_.find(id);
    if (it == streams_.end()) return nullptr;
    stream *s = it->second.release();
    streams_.erase(it);
    s->owner = nullptr;
    update_accepted();
    return s;
}

void core::set_all_filters(std::int16_t filter) {
    std::lock_guard<std::mutex> table(table_lock_);
    for (auto &[id, s] : streams_) s->filter = filter;
    update_accepted();
}

void core::set_all_formats(const char *format) {
    std::lock_guard<std::mutex> table(table_lock_);
    for (auto &[id, s] : streams_) s->format = format;
}

void core::update_accepted() {
    std::uint32_t mask = 0;
    for (auto &[id, s] : streams_) mask |= static_cast<std::uint16_t>(s->filter);
    accepted_.store(mask, std::memory_order_release);
}

std::int16_t core::level_of(std::uint32_t thread) const {
    auto own = indent_levels_.find(thread);
    if (own != indent_levels_.end()) return own->second;
    if (thread == creator_thread_) return 0;
    auto creator = indent_levels_.find(creator_thread_);
    return creator != indent_levels_.end() ? creator->second : 0;
}

int core::indent_level() {
    spin_guard g(indent_lock_);
    return level_of(GetCurrentThreadId());
}

int core::set_indent_level(std::int16_t level) {
    spin_guard g(indent_lock_);
    auto [it, inserted] = indent_levels_.try_emplace(GetCurrentThreadId(), level);
    indent_generation_.fetch_add(1, std::memory_order_release);  // a creator's change moves other threads too
    if (inserted) return 0;
    std::int16_t old = it->second;
    it->second = level;
    return old;
}

int core::change_indent_level(int delta) {
    std::int16_t next = static_cast<std::int16_t>(indent_level() + delta);
    if (next >= 0) set_indent_level(next);  // a negative level is refused: 0 and 32767 hold
    return indent_level();
}

}  // namespace logging
