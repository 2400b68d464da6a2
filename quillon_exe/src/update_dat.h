// The parsed answer of the update query ("update.dat").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class update_dat {
public:
    struct file {
        std::wstring url;
        std::uint32_t size = 0;
        std::wstring sha256;  // 64 lower-case hex digits from a "sha256" line; "" without one
    };
    struct updater {
        std::wstring title;
        std::vector<file> files;
        bool bus = false;
    };

    std::vector<updater> updaters;
    std::wstring warn;
    wchar_t result = L'9';
    std::wstring bus_url;
    // The answer came over HTTPS: every file it leads to must come so too.
    bool over_https = false;

    void reset();
    // 0 success; -1 other failure; -2 cannot open; -3 url, size or bus_url
    // before any title; -4 size before a url; -5 a second size; -6 result not
    // one character; -7 bad bus_url; -8 bad url; -9 a "sha256" value that is not
    // 64 hex digits, or a second one for a file. Keeps what came before the bad line.
    int load(const std::wstring &path);
    int parse(const std::string &bytes);
};

// What the system's URL splitter accepts: scheme, host and path.
bool IsWellFormedUrl(const std::wstring &url);
// A URL the system's URL splitter reads as HTTPS.
bool IsHttpsUrl(const std::wstring &url);
// An answer longer than this is no answer: no real one comes near it.
inline constexpr std::uint64_t answer_size_limit = 1024 * 1024;
