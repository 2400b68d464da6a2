// When a body that broke off may be asked for again, and whether the
// answer continues the file: decided from header texts alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dl {

// At most this many resumes in one call, each after its own wait.
constexpr unsigned max_resumes = 3;
// The wait before resume `n` (1 for the first): 1 s, 2 s, 4 s.
unsigned resume_wait_ms(unsigned n);

// Errors of a body step that mean the line broke (reset, aborted, timed
// out), not that the server or the answer was at fault.
bool is_broken_line(unsigned long code);

// The value of the one response header named `name` (any case) in the
// raw header text ("HTTP/1.1 200 OK\r\nName: value\r\n..."), trimmed.
// `count` says how often it appeared; a repeated one is for the caller to
// refuse, the value is the first.
struct header_lookup {
    unsigned count = 0;
    std::wstring value;
};
header_lookup find_header(std::wstring_view raw_headers, std::wstring_view name);

// What If-Range carries: a strong ETag, else Last-Modified when there is
// no ETag at all. Nothing for a weak, malformed or repeated one: a range
// asked for without a sound validator could stitch two versions together.
std::optional<std::wstring> choose_validator(std::wstring_view raw_headers);

struct content_range {
    std::uint64_t first, last, total;
};
// "bytes FIRST-LAST/TOTAL" in plain decimal, FIRST <= LAST < TOTAL.
std::optional<content_range> parse_content_range(std::wstring_view text);

enum class resume_answer {
    go_on,        // 206 with exactly the rest of the same body
    start_again,  // 200: the whole body, perhaps a new one
    refused       // anything else
};

struct answer_head {
    bool has_status = false;
    unsigned long status = 0;
    bool has_length = false;
    unsigned long length = 0;  // this answer's own Content-Length
};

// The answer to "Range: bytes=`from`-" for a body of `total` bytes.
resume_answer judge_resume_answer(const answer_head &head, std::wstring_view raw_headers, std::uint64_t from,
                                  std::uint64_t total);

}  // namespace dl
