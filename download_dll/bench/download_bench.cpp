// Throughput of dl_download against a bare WinHTTP read loop on the same
// URL, in one process. Prints MB/s (1 MB = 10^6 bytes), median of the runs.
//   download_bench URL OUTPUT_FOLDER [RUNS]
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "download.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct timing {
    double seconds;
    unsigned long long bytes;
    double cpu_seconds;  // this process, user and kernel
};

double process_cpu_seconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto value = [](FILETIME t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (value(kernel) + value(user)) / 1e7;
}

// The platform limit: WinHTTP's own loop, no callbacks, no trace texts.
// With a file it does the same work as dl_download minus the library.
timing bare_winhttp(const std::wstring &url, const std::wstring *file) {
    double cpu = process_cpu_seconds();
    auto start = clock_type::now();
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    WinHttpCrackUrl(url.c_str(), 0, 0, &parts);
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                          std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    HINTERNET session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    HINTERNET connection = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
    HINTERNET request = WinHttpOpenRequest(connection, L"GET", object.c_str(), nullptr, nullptr, nullptr, 0);
    unsigned long long total = 0;
    HANDLE out = file ? CreateFileW(file->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr)
                      : INVALID_HANDLE_VALUE;
    if (WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0) && WinHttpReceiveResponse(request, nullptr)) {
        std::vector<char> buffer;
        DWORD available = 0;
        while (WinHttpQueryDataAvailable(request, &available) && available) {
            if (buffer.size() < available) buffer.resize(available);
            DWORD read = 0;
            if (!WinHttpReadData(request, buffer.data(), available, &read) || !read) break;
            if (out != INVALID_HANDLE_VALUE) {
                DWORD written;
                WriteFile(out, buffer.data(), read, &written, nullptr);
            }
            total += read;
        }
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    WinHttpCloseHandle(session);
    return {std::chrono::duration<double>(clock_type::now() - start).count(), total, process_cpu_seconds() - cpu};
}

int DL_CALL go_on(dl_callback_status, int, int) { return 0; }

timing library(const std::wstring &url, const std::wstring &file) {
    dl_proxy_info proxy{};
    proxy.size = sizeof proxy;
    proxy.type = dl_proxy_none;
    double cpu = process_cpu_seconds();
    auto start = clock_type::now();
    int result = dl_download(L"bench", url.c_str(), dl_http_verb_get, &proxy, file.c_str(), go_on, 0);
    double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    cpu = process_cpu_seconds() - cpu;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data);
    if (result != 0) std::fprintf(stderr, "dl_download returned %d\n", result);
    return {seconds, (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow, cpu};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double median_mbs(const std::vector<timing> &runs) {
    std::vector<double> v;
    for (const timing &t : runs) v.push_back(t.bytes / t.seconds / 1e6);
    return median(v);
}

// Milliseconds of this process's CPU per MB received.
double median_cpu(const std::vector<timing> &runs) {
    std::vector<double> v;
    for (const timing &t : runs) v.push_back(t.cpu_seconds * 1e3 / (t.bytes / 1e6));
    return median(v);
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: download_bench URL OUTPUT_FOLDER [RUNS]\n");
        return 2;
    }
    std::wstring url = argv[1];
    std::wstring file = std::wstring(argv[2]) + L"\\bench.bin";
    int runs = argc > 3 ? std::max(1, _wtoi(argv[3])) : 3;

    std::vector<timing> bare, bare_file, lib;
    for (int i = 0; i < runs; ++i) {
        // Interleaved and rotated, so drift and the truncation of the
        // previous run's file hit all three alike.
        for (int k = 0; k < 3; ++k) {
            switch ((i + k) % 3) {
            case 0: bare.push_back(bare_winhttp(url, nullptr)); break;
            case 1: bare_file.push_back(bare_winhttp(url, &file)); break;
            default: lib.push_back(library(url, file)); break;
            }
        }
    }
    unsigned long long size = lib.front().bytes;
    if (bare.front().bytes != size || bare_file.front().bytes != size) {
        std::fprintf(stderr, "the three ways fetched different sizes\n");
        return 1;
    }
    double plain = median_mbs(bare), plain_file = median_mbs(bare_file), ours = median_mbs(lib);
    std::printf("body: %llu bytes, median of %d runs\n", size, runs);
    std::printf("bare WinHTTP loop, no file:   %8.1f MB/s  %6.2f ms CPU/MB\n", plain, median_cpu(bare));
    std::printf("bare WinHTTP loop into file:  %8.1f MB/s  %6.2f ms CPU/MB\n", plain_file, median_cpu(bare_file));
    std::printf("dl_download into file:        %8.1f MB/s  %6.2f ms CPU/MB\n", ours, median_cpu(lib));
    std::printf("ratio dl_download / bare loop:           %.3f\n", ours / plain);
    std::printf("ratio dl_download / bare loop into file: %.3f\n", ours / plain_file);
    return 0;
}
