// A log file shared between processes: each batch takes the file's named
// mutex, rotates when due, appends its lines (CR LF) and closes the file.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "stream.h"

namespace logging {

// Appends the line as a text-mode file holds it: every "\n" as CR LF.
void append_text_mode(std::string &bytes, std::string_view line);

class file_stream : public stream {
public:
    // path: ANSI; throws on failure ("absolute", "CreateMutexW() failed").
    file_stream(const char *path, bool append);
    ~file_stream() override;

    bool begin_batch() override;
    void end_batch() override;
    void write_line(const std::string &line) override;

    const std::wstring &path() const { return path_; }
    bool failed() const { return failed_; }

private:
    void rotate_if_due();
    void flush_buffer();

    std::wstring path_;  // absolute
    HANDLE mutex_ = nullptr;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool holding_mutex_ = false;
    bool failed_ = false;
    std::string buffer_;  // the batch's bytes with "\n" as CR LF
};

}  // namespace logging
