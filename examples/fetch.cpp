// fetch: downloads one URL into a file through download.dll and prints the
// stages and progress as the library reports them.
//   fetch [--post] [--trace] [--proxy none|auto|system|HOST:PORT] URL FILE
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "download.h"

namespace {

// Holds the --trace flag and reaches on_status as the int user_data that wmain passes to
// dl_download.
struct options {
    bool trace = false;
};

// Converts in two passes: the first call, with no buffer, returns the UTF-8 byte count n, and the
// second fills a string of exactly n bytes. An empty text gives n of 0 and writes nothing.
void print(const std::wstring &text) {
    // The console may be a pipe: write UTF-8 so any terminal shows Japanese.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// Shared by every callback; -1 means no progress or stage has been seen yet.
int last_percent = -1;
int last_stage = -1;

int DL_CALL on_status(dl_callback_status status, int value, int user_data) {
    // Turns user_data back into the address of wmain's options. For stages that carry text, value
    // is read as a pointer to that text.
    const options &opt = *reinterpret_cast<const options *>(static_cast<std::intptr_t>(user_data));
    const wchar_t *text = reinterpret_cast<const wchar_t *>(static_cast<std::intptr_t>(value));
    // While the line is silent the library repeats the stage every moment.
    if (status == last_stage && status != dl_status_progress) return 0;
    // Trace stages are never recorded, so each trace passes and a trace between two equal stages
    // doesn't let the repeat through.
    if (status != dl_status_trace) last_stage = status;
    switch (status) {
    case dl_status_trace:
        if (opt.trace) print(std::wstring(L"  trace: ") + text + L"\n");
        break;
    case dl_status_connecting: print(std::wstring(L"connecting to ") + text + L"\n"); break;
    case dl_status_connected: print(L"connected\n"); break;
    case dl_status_request_sent: print(L"request sent\n"); break;
    case dl_status_progress:
        // Print each new ten percent, not every block.
        if (value / 10 != last_percent / 10 || last_percent < 0) print(L"progress " + std::to_wstring(value) + L"%\n");
        last_percent = value;
        break;
    case dl_status_finished: print(L"finished\n"); break;
    default: break;
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    options opt;
    dl_proxy_info proxy{};
    proxy.size = sizeof proxy;
    proxy.type = dl_proxy_none;
    dl_http_verb verb = dl_http_verb_get;
    int i = 1;
    // Options end at the first argument without a leading "--"; the remaining arguments must be
    // URL and FILE.
    for (; i < argc && argv[i][0] == L'-' && argv[i][1] == L'-'; ++i) {
        std::wstring a = argv[i];
        if (a == L"--post") verb = dl_http_verb_post;
        else if (a == L"--trace") opt.trace = true;
        else if (a == L"--proxy" && i + 1 < argc) {
            std::wstring p = argv[++i];
            // The last colon splits host from port: for "proxy:8080" colon is 5, so server gets
            // "proxy" and port becomes 8080. The rest of server stays zero from the {}
            // initialisation.
            std::size_t colon = p.rfind(L':');
            if (p == L"none") proxy.type = dl_proxy_none;
            else if (p == L"auto") proxy.type = dl_proxy_auto;
            else if (p == L"system") proxy.type = -1;
            else if (colon != std::wstring::npos && colon < 255) {
                proxy.type = dl_proxy_named;
                std::wmemcpy(proxy.server, p.c_str(), colon);
                proxy.port = static_cast<uint16_t>(std::wcstoul(p.c_str() + colon + 1, nullptr, 10));
            } else {
                std::fprintf(stderr, "fetch: --proxy takes none, auto, system or HOST:PORT\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "fetch: unknown option\n");
            return 2;
        }
    }
    if (argc - i != 2) {
        std::fprintf(stderr, "usage: fetch [--post] [--trace] [--proxy none|auto|system|HOST:PORT] URL FILE\n");
        return 2;
    }
    int result = dl_download(L"fetch/1.0", argv[i], verb, &proxy, argv[i + 1], on_status,
                             static_cast<int>(reinterpret_cast<std::intptr_t>(&opt)));
    std::printf("result %d\n", result);
    // Exit code 2 is kept for argument errors, 1 for any failed download, and 0 only for
    // dl_result_ok.
    return result == dl_result_ok ? 0 : 1;
}
