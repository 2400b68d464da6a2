// Throughput of dl_download and of the client's logged transfer
// (CQuillonApp::Download) against a bare WinHTTP loop on the same URL.
//   download_bench URL OUTPUT_FOLDER [ROUNDS]
// Each run is a process of its own (this program with --side), so that each
// side's peak memory is its own; the rounds are interleaved and rotated, and
// the figures are medians of the rounds with their spread (1 MB = 10^6 bytes).
#include <windows.h>
#include <psapi.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "download.h"
#include "logging.h"
#include "output_file.h"
#include "quillon_app.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Indexed by side: 0 and 1 are the bare loop without and with a file, 2 is dl_download, 3 the
// client; the names are the --side arguments, the titles the report's labels.
const wchar_t *const side_names[] = {L"bare", L"bare_file", L"library", L"client"};
const char *const side_titles[] = {"bare WinHTTP loop, no file:  ", "bare WinHTTP loop into file: ",
                                   "dl_download into file:       ", "CQuillonApp::Download:       "};
constexpr int side_count = 4;

// One run's figures, read back from the child's result file.
struct timing {
    double seconds = 0;
    unsigned long long bytes = 0;
    double cpu_seconds = 0;      // the process's user and kernel time during the run
    double peak_megabytes = 0;   // the process's peak working set
};

double process_cpu_seconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto value = [](FILETIME t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (value(kernel) + value(user)) / 1e7;
}

// Any failed step ends the child with exit code 1, which run_child then reports as a failed run.
[[noreturn]] void fail(const char *step) {
    std::fprintf(stderr, "%s failed: %lu\n", step, GetLastError());
    std::exit(1);
}

unsigned long long file_size(const std::wstring &file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) fail("GetFileAttributesExW");
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The platform's limit: WinHTTP's own synchronous loop, no callbacks, no
// trace texts. Into a file it gathers 64 KiB writes through the library's
// own output file, so the file costs both sides the same.
unsigned long long bare_winhttp(const std::wstring &url, const std::wstring *file) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A nonzero length with a null pointer asks WinHttpCrackUrl for pointers into the URL with
    // their lengths, not copies.
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) fail("WinHttpCrackUrl");
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    // The query string stays with the path, so the request asks for the URL as given.
    std::wstring object = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                          std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // No proxy, matching dl_proxy_none on the library and client sides.
    HINTERNET session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    if (!session) fail("WinHttpOpen");
    HINTERNET connection = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
    if (!connection) fail("WinHttpConnect");
    HINTERNET request = WinHttpOpenRequest(connection, L"GET", object.c_str(), nullptr, nullptr, nullptr, 0);
    if (!request) fail("WinHttpOpenRequest");
    if (!WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0)) fail("WinHttpSendRequest");
    if (!WinHttpReceiveResponse(request, nullptr)) fail("WinHttpReceiveResponse");
    DWORD length = 0, size = sizeof length;
    // The announced length is needed for the completeness check below; a response without
    // Content-Length ends the run.
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &length,
                             &size, nullptr))
        fail("WinHttpQueryHeaders");
    unsigned long long total = 0;
    {
        dl::output_file *out = file ? new dl::output_file(file->c_str()) : nullptr;
        std::vector<char> buffer;
        for (;;) {
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request, &available)) fail("WinHttpQueryDataAvailable");
            // Zero bytes available, or zero read below, marks the end of the body.
            if (!available) break;
            // The buffer only grows, to the largest chunk seen so far, so it is not reallocated
            // every read.
            if (buffer.size() < available) buffer.resize(available);
            DWORD read = 0;
            if (!WinHttpReadData(request, buffer.data(), available, &read)) fail("WinHttpReadData");
            if (!read) break;
            if (out) out->write(buffer.data(), read);
            total += read;
        }
        // Flushed before the file's size is checked against the bytes received.
        if (out) out->flush();
        delete out;
    }
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    WinHttpCloseHandle(session);
    // A body shorter or longer than announced ends the run with 1 rather than being timed.
    if (total != length) {
        std::fprintf(stderr, "bare loop: %llu bytes of %lu announced\n", total, length);
        std::exit(1);
    }
    if (file && file_size(*file) != total) {
        std::fprintf(stderr, "bare loop: the file holds %llu of %llu bytes\n", file_size(*file), total);
        std::exit(1);
    }
    return total;
}

// Answers 0 to every callback, whatever the status.
int DL_CALL go_on(dl_callback_status, int, int) { return 0; }

unsigned long long library(const std::wstring &url, const std::wstring &file) {
    dl_proxy_info proxy{};
    proxy.size = sizeof proxy;
    proxy.type = dl_proxy_none;
    // Same agent name and verb as the bare loop; the byte count comes from the written file's
    // size.
    int result = dl_download(L"bench", url.c_str(), dl_http_verb_get, &proxy, file.c_str(), go_on, 0);
    if (result != 0) {
        std::fprintf(stderr, "dl_download returned %d\n", result);
        std::exit(1);
    }
    return file_size(file);
}

// The client as it runs: its logging core with the log file it opens
// (10 MiB, two rotated files), every trace text logged, a POST of the URL.
// Timed until the last line is in the log.
unsigned long long client(const std::wstring &url, const std::wstring &file, const std::wstring &log) {
    CQuillonApp app;
    logstreamheader *stream = nullptr;
    std::string log_ansi(log.begin(), log.end());
    if (!app.m_core || logging_create_file_stream(log_ansi.c_str(), 1, &stream) != 0) fail("logging");
    logging_set_rotation_by_size(stream, 0xA00000ull);
    logging_set_rotation_count(stream, 2ull);
    if (logging_attach_stream(app.m_core, stream) < 0) fail("logging_attach_stream");
    Setting setting;
    setting.proxyType = dl_proxy_none;
    int result = app.Download(url, file, setting, nullptr, 0);
    // run_side stops the clock only when this returns, so flushing here puts the last log line
    // inside the timed part.
    logging_flush(app.m_core);
    if (result != 0) {
        std::fprintf(stderr, "CQuillonApp::Download returned %d\n", result);
        std::exit(1);
    }
    return file_size(file);
}

// One run in this process; the figures go to `result` as text.
int run_side(int side, const std::wstring &url, const std::wstring &folder, const std::wstring &result) {
    std::wstring file = folder + L"\\bench.bin";
    // CPU and wall time cover the side alone, while the peak working set covers the whole child,
    // start-up included.
    double cpu = process_cpu_seconds();
    auto start = clock_type::now();
    unsigned long long bytes = 0;
    switch (side) {
    case 0: bytes = bare_winhttp(url, nullptr); break;
    case 1: bytes = bare_winhttp(url, &file); break;
    case 2: bytes = library(url, file); break;
    default: bytes = client(url, file, folder + L"\\QUILLON.LOG"); break;
    }
    double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    cpu = process_cpu_seconds() - cpu;
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    FILE *out = _wfopen(result.c_str(), L"w");
    if (!out) fail("_wfopen");
    // One line of four numbers: seconds, bytes, CPU seconds, peak in MB of 10^6 bytes, read back
    // by run_child in the same order.
    std::fprintf(out, "%.6f %llu %.6f %.3f\n", seconds, bytes, cpu, memory.PeakWorkingSetSize / 1e6);
    std::fclose(out);
    return 0;
}

timing run_child(int side, const std::wstring &url, const std::wstring &folder) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring result = folder + L"\\result.txt";
    // An old result is deleted first, so a child that dies before writing cannot leave the
    // previous run's figures to be read.
    DeleteFileW(result.c_str());
    // Example for side 2: "<self>" --side library "URL" "FOLDER" "FOLDER\result.txt", six
    // arguments, the count wmain looks for in a child.
    std::wstring command = L"\"" + std::wstring(self) + L"\" --side " + side_names[side] + L" \"" + url + L"\" \"" +
                           folder + L"\" \"" + result + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // command.data() gives a writable buffer, which CreateProcessW requires for its command line.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        fail("CreateProcessW");
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    timing t;
    FILE *in = _wfopen(result.c_str(), L"r");
    // A nonzero exit, a missing result file or fewer than four numbers ends the whole bench with
    // 1.
    if (code != 0 || !in || std::fscanf(in, "%lf %llu %lf %lf", &t.seconds, &t.bytes, &t.cpu_seconds,
                                        &t.peak_megabytes) != 4) {
        std::fprintf(stderr, "the run of %ls failed (exit code %lu)\n", side_names[side], code);
        std::exit(1);
    }
    std::fclose(in);
    return t;
}

struct spread {
    double median, low, high;
};

// Takes v by value so sorting leaves the caller's figures in round order; {3,1,2,4} sorts to
// {1,2,3,4}, median (2+3)/2 = 2.5, low 1, high 4. Needs at least one value, and rounds is at least
// 1.
spread summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    // A child run has six arguments starting with --side; an unknown side name returns 2.
    if (argc == 6 && std::wstring(argv[1]) == L"--side") {
        for (int side = 0; side < side_count; ++side)
            if (side_names[side] == std::wstring(argv[2])) return run_side(side, argv[3], argv[4], argv[5]);
        return 2;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: download_bench URL OUTPUT_FOLDER [ROUNDS]\n");
        return 2;
    }
    std::wstring url = argv[1];
    std::wstring folder = argv[2];
    // A ROUNDS below 1 or not a number becomes 1; without it there are 5 rounds.
    int rounds = argc > 3 ? std::max(1, _wtoi(argv[3])) : 5;

    std::vector<timing> runs[side_count];
    for (int round = 0; round < rounds; ++round) {
        // Rotated, so drift and the truncation of the previous run's file
        // hit every side alike.
        for (int k = 0; k < side_count; ++k) {
            // With four sides, round 0 runs 0,1,2,3 and round 1 runs 1,2,3,0, so each side takes
            // each position once every four rounds.
            int side = (round + k) % side_count;
            runs[side].push_back(run_child(side, url, folder));
        }
    }
    // Every run must have fetched the same body size, or their speeds would not compare.
    unsigned long long size = runs[0].front().bytes;
    for (const auto &side : runs)
        for (const timing &t : side)
            if (t.bytes != size) {
                std::fprintf(stderr, "the runs fetched different sizes: %llu and %llu\n", size, t.bytes);
                return 1;
            }

    std::printf("body: %llu bytes; median of %d interleaved rounds [lowest-highest]\n", size, rounds);
    for (int side = 0; side < side_count; ++side) {
        std::vector<double> mbs, cpu, peak;
        for (const timing &t : runs[side]) {
            // MB/s in 10^6 bytes: 50,000,000 bytes in 2 seconds give 25.0; CPU is milliseconds per
            // MB, so 0.4 seconds over 50 MB gives 8.
            mbs.push_back(t.bytes / t.seconds / 1e6);
            cpu.push_back(t.cpu_seconds * 1e3 / (t.bytes / 1e6));
            peak.push_back(t.peak_megabytes);
        }
        spread m = summarise(mbs), c = summarise(cpu), p = summarise(peak);
        // The peak column shows the highest round, not the median.
        std::printf("%s %8.1f MB/s [%6.1f-%6.1f]  %6.2f ms CPU/MB  peak %6.1f MB\n", side_titles[side], m.median, m.low,
                    m.high, c.median, p.high);
    }
    // Ratios per round (the two runs of a round are neighbours in time),
    // then their median: one disturbed round cannot decide them.
    auto ratio = [&](int side, int base) {
        std::vector<double> v;
        // Base time over side time, so above 1 means the side was faster: 2.0 s bare and 2.5 s
        // library give 0.8. Index r is the same round on both sides.
        for (int r = 0; r < rounds; ++r) v.push_back(runs[base][r].seconds / runs[side][r].seconds);
        return summarise(v);
    };
    // dl_download is set against both bare loops, the client only against the loop into a file, as
    // both of those write a file.
    spread plain = ratio(2, 0), lib = ratio(2, 1), app = ratio(3, 1);
    std::printf("ratio dl_download / bare loop:           %.3f\n", plain.median);
    std::printf("ratio dl_download / bare loop into file: %.3f\n", lib.median);
    // The per-round spread is printed for the two file-writing ratios only.
    std::printf("  rounds: %.3f-%.3f\n", lib.low, lib.high);
    std::printf("ratio CQuillonApp::Download / bare loop into file: %.3f\n", app.median);
    std::printf("  rounds: %.3f-%.3f\n", app.low, app.high);
    return 0;
}
