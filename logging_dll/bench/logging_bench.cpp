// Logging throughput and caller-side cost: logging.dll against spdlog's
// asynchronous logger with a basic file sink, and a plain fprintf loop as
// the floor. Prints figures; asserts nothing.
//   logging_bench OUTPUT_FOLDER [LINES] [ROUNDS]
//   logging_bench --breakdown OUTPUT_FOLDER   (the pieces of one call)
//
// Fair by construction: spdlog's queue has room for the whole run, so no
// caller of either side waits on a full queue; both sides warm up first;
// every measurement runs in a fresh process of its own (so each side's
// peak memory is its own), the order of the sides alternates, and the
// rounds are interleaved and summarised by their median and spread.
#include <windows.h>
#include <psapi.h>
#include <x86intrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "logging.h"
#include "message_format.h"
#include "file_stream.h"
#include "record_format.h"

namespace {

using clock_type = std::chrono::steady_clock;

// About 80 bytes a line with the timestamp and severity in front.
const char *const text = "route search finished for station %d with %d candidate transfers ok";
constexpr int warm_up_calls = 20000;
constexpr int latency_calls = 200000;  // per measurement, shared by the threads

// One measurement's result, as the child process reports it.
struct result {
    double median_ns = 0, p99_ns = 0, seconds = 0, peak_mb = 0, file_mb = 0;
};

// The steady clock ticks in 100 ns under Wine, too coarse for single calls:
// they are timed in TSC ticks, converted with a rate measured against it.
double ns_per_tick() {
    static const double rate = [] {
        auto a = clock_type::now();
        unsigned long long t0 = __rdtsc();
        Sleep(200);
        unsigned long long t1 = __rdtsc();
        auto b = clock_type::now();
        return std::chrono::duration<double, std::nano>(b - a).count() / static_cast<double>(t1 - t0);
    }();
    return rate;
}

double peak_mb() {
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    // Wine keeps the peak working set (the resident high-water mark); its
    // committed-memory counters stay flat.
    return c.PeakWorkingSetSize / 1e6;
}

double file_mb(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d);
    return ((static_cast<unsigned long long>(d.nFileSizeHigh) << 32) | d.nFileSizeLow) / 1e6;
}

// Times each call of log(i) on `threads` threads started together.
template <class Log>
void caller_cost(int threads, int calls_per_thread, Log log, result &out) {
    const double scale = ns_per_tick();
    std::vector<std::vector<double>> per(threads);
    for (auto &v : per) v.reserve(calls_per_thread);
    std::atomic<int> waiting{threads};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (--waiting; waiting.load() > 0;) std::this_thread::yield();
            for (int i = 0; i < calls_per_thread; ++i) {
                unsigned long long a = __rdtsc();
                log(i);
                unsigned long long b = __rdtsc();
                per[t].push_back(static_cast<double>(b - a) * scale);
            }
        });
    }
    for (auto &w : workers) w.join();
    std::vector<double> all;
    for (auto &v : per) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    out.median_ns = all[all.size() / 2];
    out.p99_ns = all[all.size() * 99 / 100];
}

struct ours {
    logcoreheader *core = nullptr;
    explicit ours(const std::string &path, int) {
        logstreamheader *s = nullptr;
        logging_initialize(&core);
        logging_create_file_stream(path.c_str(), 0, &s);
        logging_attach_stream(core, s);
    }
    ~ours() { logging_terminate(core); }
    void log(int i) { logging_info(core, text, i, i & 7); }
    void drain() { logging_flush(core); }
    void finish() { logging_flush(core); }
};

struct theirs {
    std::shared_ptr<spdlog::details::thread_pool> pool;
    std::shared_ptr<spdlog::async_logger> logger;
    // Room for every message of the run: no caller waits on a full queue.
    theirs(const std::string &path, int messages) {
        pool = std::make_shared<spdlog::details::thread_pool>(static_cast<std::size_t>(messages) + 1024, 1);
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
        logger = std::make_shared<spdlog::async_logger>("bench", sink, pool, spdlog::async_overflow_policy::block);
        logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e][%l]\t%v");
    }
    void log(int i) { logger->info("route search finished for station {} with {} candidate transfers ok", i, i & 7); }
    void drain() {
        while (pool->queue_size() > 0) Sleep(1);
        Sleep(10);  // the message taken last is being written
    }
    // An async flush only queues a request: the written file is certain once
    // the pool has drained and joined.
    void finish() {
        logger->flush();
        logger.reset();
        pool.reset();
    }
};

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// One measurement in this (child) process: kind is "latency1", "latency2" or "throughput".
template <class Logger>
result measure(const std::string &path, const std::string &kind, int lines) {
    result r;
    if (kind == "throughput") {
        Logger logger(path, lines + warm_up_calls);
        for (int i = 0; i < warm_up_calls; ++i) logger.log(i);
        logger.drain();
        auto start = clock_type::now();
        for (int i = 0; i < lines; ++i) logger.log(i);
        logger.finish();
        r.seconds = seconds_since(start);
    } else {
        const int threads = kind == "latency2" ? 2 : 1;
        Logger logger(path, latency_calls + warm_up_calls);
        for (int i = 0; i < warm_up_calls; ++i) logger.log(i);
        logger.drain();
        caller_cost(threads, latency_calls / threads, [&](int i) { logger.log(i); }, r);
        logger.finish();
    }
    r.file_mb = file_mb(path);
    r.peak_mb = peak_mb();
    return r;
}

double fprintf_floor(const std::string &path, int lines) {
    auto start = clock_type::now();
    FILE *f = std::fopen(path.c_str(), "w");
    for (int i = 0; i < lines; ++i) {
        std::fprintf(f, "[2026-12-12 13:00:00.000][info]\t");
        std::fprintf(f, text, i, i & 7);
        std::fputc('\n', f);
    }
    std::fclose(f);
    return seconds_since(start);
}

// Runs one measurement in a fresh process of this program and reads its result.
result run_child(const std::string &folder, const char *side, const char *kind, int lines) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string out = folder + "\\result.txt";
    DeleteFileA(out.c_str());
    std::string command = std::string("\"") + self + "\" --child " + side + " " + kind + " " + std::to_string(lines) +
                          " \"" + folder + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    result r;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "cannot start the measurement (%lu)\n", GetLastError());
        std::exit(1);
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    FILE *f = std::fopen(out.c_str(), "r");
    if (!f || std::fscanf(f, "%lf %lf %lf %lf %lf", &r.median_ns, &r.p99_ns, &r.seconds, &r.peak_mb, &r.file_mb) != 5) {
        std::fprintf(stderr, "the measurement %s %s gave no result\n", side, kind);
        std::exit(1);
    }
    std::fclose(f);
    return r;
}

int child(const std::string &side, const std::string &kind, int lines, const std::string &folder) {
    result r = side == "ours" ? measure<ours>(folder + "\\ours.log", kind, lines)
                              : measure<theirs>(folder + "\\spdlog.log", kind, lines);
    FILE *f = std::fopen((folder + "\\result.txt").c_str(), "w");
    if (!f) return 1;
    std::fprintf(f, "%.3f %.3f %.6f %.3f %.3f\n", r.median_ns, r.p99_ns, r.seconds, r.peak_mb, r.file_mb);
    std::fclose(f);
    return 0;
}

// Median cost of the pieces a message call is made of, each alone.
template <class Piece>
void piece(const char *name, Piece run) {
    const double scale = ns_per_tick();
    std::vector<double> ns;
    ns.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        unsigned long long a = __rdtsc();
        run(i);
        unsigned long long b = __rdtsc();
        ns.push_back(static_cast<double>(b - a) * scale);
    }
    std::sort(ns.begin(), ns.end());
    std::printf("  %-34s %6.0f %8.0f\n", name, ns[ns.size() / 2], ns[ns.size() * 99 / 100]);
}

int format_with(char *out, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = logging::format_message(out, 1024, format, args);
    va_end(args);
    return n;
}

int vsnprintf_with(char *out, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(out, 1024, format, args);
    va_end(args);
    return n;
}

void breakdown(const std::string &folder) {
    using time_call = void(WINAPI *)(LPFILETIME);
    auto precise = reinterpret_cast<time_call>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
    char buffer[1024];
    std::mutex m;
    std::string slot(128, ' ');
    volatile unsigned sink = 0;
    std::printf("where a call's time goes: each piece alone, ns      median      p99\n");
    piece("empty timing", [](int) {});
    piece("GetSystemTimePreciseAsFileTime", [&](int) { FILETIME f; precise(&f); sink = sink + f.dwLowDateTime; });
    piece("GetSystemTimeAsFileTime", [&](int) { FILETIME f; GetSystemTimeAsFileTime(&f); sink = sink + f.dwLowDateTime; });
    piece("format_message", [&](int i) { sink = sink + format_with(buffer, text, i, i & 7); });
    piece("vsnprintf", [&](int i) { sink = sink + vsnprintf_with(buffer, text, i, i & 7); });
    piece("std::mutex lock+unlock", [&](int) { m.lock(); m.unlock(); });
    piece("copy into a reused string", [&](int) { slot.assign(buffer, 78); });
    piece("thread and process id", [&](int) { sink = sink + GetCurrentThreadId() + GetCurrentProcessId(); });
    // The writer's share of a line: its variables, the line from the
    // default template, and the line as bytes of a text-mode file.
    logging::log_record record;
    record.time = 134000000000000000LL;
    record.process_id = 4242;
    record.thread_id = 77;
    record.severity = 4;
    record.message = "route search finished for station 12 with 3 candidate transfers ok";
    logging::variable_builder builder;
    logging::record_variables vars;
    std::string line, file_bytes;
    piece("writer: variables of a record", [&](int i) { record.time += 10000 * (i & 1); builder.build(record, vars); });
    logging::line_template taken_apart;
    taken_apart.compile(logging::default_format);
    piece("writer: line from the template", [&](int) { taken_apart.build(vars, line); });
    piece("writer: line as text-mode bytes", [&](int i) {
        if ((i & 1023) == 0) file_bytes.clear();
        logging::append_text_mode(file_bytes, line);
    });
    ours o(folder + "\\breakdown.log", 0);
    for (int i = 0; i < warm_up_calls; ++i) o.log(i);
    o.drain();
    piece("the whole logging_info", [&](int i) { o.log(i); });
    piece("logging_info, short text", [&](int i) { logging_info(o.core, "%d", i); });
    piece("logging_info, no argument", [&](int) { logging_info(o.core, "route search finished for station 12 with 3 candidate transfers ok"); });
    o.finish();
}

// Median of the rounds, and their lowest and highest value.
struct spread {
    double median, low, high;
};
spread of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    double m = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {m, v.front(), v.back()};
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0) return child(argv[2], argv[3], std::atoi(argv[4]), argv[5]);
    if (argc == 3 && std::strcmp(argv[1], "--breakdown") == 0) {
        breakdown(argv[2]);
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: logging_bench OUTPUT_FOLDER [LINES] [ROUNDS]\n       logging_bench --breakdown OUTPUT_FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    int lines = argc > 2 ? std::atoi(argv[2]) : 1000000;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    const char *kinds[] = {"latency1", "latency2", "throughput"};
    std::vector<result> got[3][2];  // kind, side (0 ours, 1 spdlog)
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 2; ++j) {
                int side = (round + k + j) % 2;  // the side that goes first alternates
                got[k][side].push_back(run_child(folder, side == 0 ? "ours" : "spdlog", kinds[k], lines));
            }
        }
    }
    auto field = [&](int k, int side, double result::*f) {
        std::vector<double> v;
        for (const result &r : got[k][side]) v.push_back(r.*f);
        return of(v);
    };

    std::printf("caller-side cost of one call (ns): median of %d rounds [lowest-highest round], and the 99th percentile;\n"
                "each round in a fresh process after %d warm-up calls, sides alternating; peak working set\n",
                rounds, warm_up_calls);
    for (int k = 0; k < 2; ++k) {
        spread a = field(k, 0, &result::median_ns), ap = field(k, 0, &result::p99_ns), am = field(k, 0, &result::peak_mb);
        spread b = field(k, 1, &result::median_ns), bp = field(k, 1, &result::p99_ns), bm = field(k, 1, &result::peak_mb);
        std::printf("  %d thread%s logging_info %5.0f [%.0f-%.0f] p99 %5.0f [%.0f-%.0f] %5.1f MB   "
                    "spdlog %5.0f [%.0f-%.0f] p99 %5.0f [%.0f-%.0f] %5.1f MB   ratio of medians %.2f\n",
                    k + 1, k ? "s:" : ": ", a.median, a.low, a.high, ap.median, ap.low, ap.high, am.median, b.median,
                    b.low, b.high, bp.median, bp.low, bp.high, bm.median, a.median / b.median);
    }

    std::printf("%d lines into a file, flushed: median of %d rounds [lowest-highest]\n", lines, rounds);
    spread t_ours = field(2, 0, &result::seconds), t_spd = field(2, 1, &result::seconds);
    spread m_ours = field(2, 0, &result::peak_mb), m_spd = field(2, 1, &result::peak_mb);
    std::printf("  logging.dll   %6.3f s [%.3f-%.3f]  %9.0f lines/s  peak %6.1f MB  file %6.1f MB\n", t_ours.median,
                t_ours.low, t_ours.high, lines / t_ours.median, m_ours.median, got[2][0].back().file_mb);
    std::printf("  spdlog async  %6.3f s [%.3f-%.3f]  %9.0f lines/s  peak %6.1f MB  file %6.1f MB\n", t_spd.median,
                t_spd.low, t_spd.high, lines / t_spd.median, m_spd.median, got[2][1].back().file_mb);
    std::string plain = folder + "\\fprintf.log";
    double t_plain = fprintf_floor(plain, lines);
    std::printf("  plain fprintf %6.3f s  %9.0f lines/s  file %6.1f MB (the floor, one run)\n", t_plain,
                lines / t_plain, file_mb(plain));
    std::printf("ratio ours/spdlog: time %.2f, throughput %.2f\n", t_ours.median / t_spd.median,
                t_spd.median / t_ours.median);
    return 0;
}
