// Logging throughput and caller-side cost: logging.dll against spdlog's
// asynchronous logger with a basic file sink, and a plain fprintf loop as
// the floor. Prints figures; asserts nothing.
//   logging_bench OUTPUT_FOLDER [LINES]
#include <windows.h>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "logging.h"

namespace {

using clock_type = std::chrono::steady_clock;

// About 80 bytes a line with the timestamp and severity in front.
const char *const text = "route search finished for station %d with %d candidate transfers ok";

struct latency {
    double median_ns, p99_ns;
};

latency summarise(std::vector<double> &ns) {
    std::sort(ns.begin(), ns.end());
    return {ns[ns.size() / 2], ns[ns.size() * 99 / 100]};
}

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

// Times each call of log(i) on `threads` threads, calls_per_thread each.
template <class Log>
latency caller_cost(int threads, int calls_per_thread, Log log) {
    const double scale = ns_per_tick();
    std::vector<std::vector<double>> per(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            per[t].reserve(calls_per_thread);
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
    return summarise(all);
}

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

struct ours {
    logcoreheader *core = nullptr;
    explicit ours(const std::string &path) {
        logstreamheader *s = nullptr;
        logging_initialize(&core);
        logging_create_file_stream(path.c_str(), 0, &s);
        logging_attach_stream(core, s);
    }
    ~ours() { logging_terminate(core); }
    void log(int i) { logging_info(core, text, i, i & 7); }
    void flush() { logging_flush(core); }
};

struct theirs {
    std::shared_ptr<spdlog::details::thread_pool> pool;
    std::shared_ptr<spdlog::async_logger> logger;
    explicit theirs(const std::string &path) {
        pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);  // spdlog's defaults
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
        logger = std::make_shared<spdlog::async_logger>("bench", sink, pool, spdlog::async_overflow_policy::block);
        logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e][%l]\t%v");
    }
    void log(int i) { logger->info("route search finished for station {} with {} candidate transfers ok", i, i & 7); }
    // An async flush only queues a request: the written file is certain once
    // the pool has drained and joined.
    void flush() {
        logger->flush();
        logger.reset();
        pool.reset();
    }
};

double file_mb(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d);
    return ((static_cast<unsigned long long>(d.nFileSizeHigh) << 32) | d.nFileSizeLow) / 1e6;
}

template <class Logger>
double throughput(const std::string &path, int lines) {
    Logger logger(path);
    auto start = clock_type::now();
    for (int i = 0; i < lines; ++i) logger.log(i);
    logger.flush();
    return seconds_since(start);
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

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: logging_bench OUTPUT_FOLDER [LINES]\n");
        return 2;
    }
    std::string folder = argv[1];
    int lines = argc > 2 ? std::atoi(argv[2]) : 1000000;
    std::string ours_log = folder + "\\ours.log", spd_log = folder + "\\spdlog.log", plain = folder + "\\fprintf.log";

    std::printf("caller-side cost of one call (ns), median / 99th percentile\n");
    for (int threads : {1, 2}) {
        const int calls = 200000 / threads;
        latency a, b;
        {
            ours o(ours_log);
            a = caller_cost(threads, calls, [&](int i) { o.log(i); });
            o.flush();
        }
        {
            theirs t(spd_log);
            b = caller_cost(threads, calls, [&](int i) { t.log(i); });
            t.flush();
        }
        std::printf("  %d thread%s  logging_info %7.0f / %7.0f   spdlog %7.0f / %7.0f   ratio of medians %.2f\n",
                    threads, threads > 1 ? "s:" : ": ", a.median_ns, a.p99_ns, b.median_ns, b.p99_ns,
                    a.median_ns / b.median_ns);
    }

    std::printf("%d lines into a file, flushed\n", lines);
    double t_ours = throughput<ours>(ours_log, lines);
    double mb_ours = file_mb(ours_log);
    double t_spd = throughput<theirs>(spd_log, lines);
    double mb_spd = file_mb(spd_log);
    double t_plain = fprintf_floor(plain, lines);
    double mb_plain = file_mb(plain);
    std::printf("  logging.dll      %6.2f s  %9.0f lines/s  %6.1f MB\n", t_ours, lines / t_ours, mb_ours);
    std::printf("  spdlog async     %6.2f s  %9.0f lines/s  %6.1f MB\n", t_spd, lines / t_spd, mb_spd);
    std::printf("  plain fprintf    %6.2f s  %9.0f lines/s  %6.1f MB (the floor)\n", t_plain, lines / t_plain,
                mb_plain);
    std::printf("ratio ours/spdlog: time %.2f, throughput %.2f\n", t_ours / t_spd, t_spd / t_ours);
    return 0;
}
