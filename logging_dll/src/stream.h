// Streams turn records into lines. Only the core's writer thread calls the
// batch operations; settings change under the owning core's table lock.
#pragma once

#include <cstdint>
#include <string>

#include "logging.h"
#include "record_format.h"

namespace logging {

class core;

class stream : public logstreamheader {
public:
    stream();
    virtual ~stream() = default;
    stream(const stream &) = delete;
    stream &operator=(const stream &) = delete;

    virtual bool begin_batch() = 0;
    // Must be safe to call after a failed or partial batch: it leaves the
    // stream holding nothing (no file, no mutex).
    virtual void end_batch() = 0;
    virtual void write_line(const std::string &line) = 0;
    void output(const record_variables &vars);

    bool accepts(std::int32_t severity) const { return (static_cast<std::uint16_t>(filter) & severity) != 0; }

    std::int16_t filter = 63;
    std::string format = default_format;
    std::uint64_t rotation_count = 0;
    std::uint64_t rotation_size = 0;

    // The core the stream is attached to, or null.
    core *owner = nullptr;

    // Cleared by the writer before a batch; set by the stream when a line
    // of the batch may not have reached its destination.
    bool lines_lost = false;

private:
    line_template template_;  // `format`, taken apart when it last changed
    std::string line_;        // reused for every line
};

// Writes to a stdio FILE the host owns; never rotates, never closes it.
class io_stream : public stream {
public:
    explicit io_stream(FILE *file) : file_(file) {}
    bool begin_batch() override { return true; }
    void end_batch() override {}
    void write_line(const std::string &line) override;

private:
    FILE *file_;
};

}  // namespace logging
