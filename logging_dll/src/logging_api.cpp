// The 39 exports. Failures inside are exceptions; here they become the
// documented result codes, and none crosses the boundary.
#include <cstdarg>
#include <new>
#include <utility>

#include "boundary.h"
#include "core.h"
#include "file_stream.h"
#include "logging.h"
#include "stream.h"

using logging::core;
using logging::guarded;
using logging::stream;

namespace {

// core and stream derive from the two header structs, so a static_cast turns a handle back into
// the object it was made from.
core *as_core(logcoreheader *h) { return static_cast<core *>(h); }
stream *as_stream(logstreamheader *h) { return static_cast<stream *>(h); }

// All 14 message exports go through here. A null core gives -1 and a null format gives -2;
// otherwise the result is core::message's 0 or -3, and an exception also gives -3.
int log_v(logcoreheader *h, int severity, const char *format, va_list args) {
    if (!h) return -1;
    if (!format) return -2;
    try {
        return as_core(h)->message(severity, format, args);
    } catch (...) {
        return -3;
    }
}

}  // namespace

extern "C" {

// *out is nulled first, so a failed construction leaves it null. A constructor exception, such as
// the writer thread failing to start, returns -2.
int LOGGING_CALL logging_initialize(logcoreheader **out) {
    if (!out) return -1;
    *out = nullptr;
    try {
        *out = new core();
        return 0;
    } catch (...) {
        return -2;
    }
}

int LOGGING_CALL logging_terminate(logcoreheader *h) {
    if (!h) return -1;
    return guarded(-3, [&] {
        // The core's destructor writes pending records, stops the writer and destroys the attached
        // streams. An exception becomes -3.
        delete as_core(h);
        return 0;
    });
}

int LOGGING_CALL logging_flush(logcoreheader *h) {
    if (!h) return -1;
    return guarded(-3, [&] {
        as_core(h)->flush();
        return 0;
    });
}

// A nonzero append keeps the file's contents. Zero deletes the file, but only when this stream is
// the first to open its mutex. Exceptions give -3 with *out null.
int LOGGING_CALL logging_create_file_stream(const char *path, int append, logstreamheader **out) {
    if (!path) return -1;
    if (!out) return -2;
    *out = nullptr;
    try {
        *out = new logging::file_stream(path, append != 0);
        return 0;
    } catch (...) {
        return -3;
    }
}

int LOGGING_CALL logging_create_io_stream(FILE *file, logstreamheader **out) {
    if (!file) return -1;
    if (!out) return -2;
    *out = nullptr;
    try {
        *out = new logging::io_stream(file);
        return 0;
    } catch (...) {
        return -3;
    }
}

int LOGGING_CALL logging_destroy_stream(logstreamheader *h) {
    if (!h) return -1;
    // The stream destructor is virtual, so a file_stream ends its batch and closes its mutex
    // handle here.
    delete as_stream(h);
    return 0;
}

int LOGGING_CALL logging_attach_stream(logcoreheader *h, logstreamheader *s) {
    if (!h) return -1;
    if (!s) return -2;
    try {
        // The result is the new id (0 or more) or -1 when no free id was found; an exception also
        // gives -1.
        return as_core(h)->attach(as_stream(s));
    } catch (...) {
        return -1;
    }
}

int LOGGING_CALL logging_detach_stream(logcoreheader *h, int id, logstreamheader **out) {
    if (!h) return -1;
    if (!out) return -2;
    *out = guarded(static_cast<stream *>(nullptr), [&] { return as_core(h)->detach(id); });
    return *out ? 0 : -3;
}

int LOGGING_CALL logging_set_filter(logstreamheader *h, int filter) {
    if (!h) return -1;
    // Returns the previous filter. The int is cut to 16 bits. For an attached stream,
    // edit_settings also takes the core's table lock, so the change never lands mid-batch, and the
    // core's union of accepted severities is rebuilt.
    return guarded(-3, [&] {
        int previous = 0;
        logging::edit_settings(*as_stream(h), [&](stream &s) {
            previous = s.filter;
            s.filter = static_cast<std::int16_t>(filter);
        });
        return previous;
    });
}

// Reads the field without any lock.
int LOGGING_CALL logging_get_filter(logstreamheader *h) { return h ? as_stream(h)->filter : -1; }

int LOGGING_CALL logging_set_all_filters(logcoreheader *h, int filter) {
    if (!h) return -1;
    return guarded(-3, [&] {
        as_core(h)->set_all_filters(static_cast<std::int16_t>(filter));
        return 0;
    });
}

int LOGGING_CALL logging_set_format(logstreamheader *h, const char *format) {
    if (!h) return -1;
    if (!format) return -2;
    try {
        logging::edit_settings(*as_stream(h), [&](stream &s) { s.format = format; });
        return 0;
    } catch (...) {
        return -3;
    }
}

int LOGGING_CALL logging_set_all_formats(logcoreheader *h, const char *format) {
    if (!h) return -1;
    if (!format) return -2;
    try {
        as_core(h)->set_all_formats(format);
        return 0;
    } catch (...) {
        return -3;
    }
}

int LOGGING_CALL logging_set_indent_level(logcoreheader *h, int level) {
    if (!h) return -1;
    // Rejects levels that are negative or turn negative in 16 bits. Example: 40000 becomes -25536
    // as int16_t, so the call returns -2.
    if (level < 0 || static_cast<std::int16_t>(level) < 0) return -2;
    try {
        return as_core(h)->set_indent_level(static_cast<std::int16_t>(level));
    } catch (...) {
        return -3;
    }
}

int LOGGING_CALL logging_get_indent_level(logcoreheader *h) {
    if (!h) return -1;
    return guarded(-3, [&] { return as_core(h)->indent_level(); });
}

int LOGGING_CALL logging_inc_indent_level(logcoreheader *h) {
    if (!h) return -1;
    try {
        return as_core(h)->change_indent_level(+1);
    } catch (...) {
        return -3;
    }
}

int LOGGING_CALL logging_dec_indent_level(logcoreheader *h) {
    if (!h) return -1;
    try {
        return as_core(h)->change_indent_level(-1);
    } catch (...) {
        return -3;
    }
}

int LOGGING_CALL logging_set_indent_size(logcoreheader *h, int size) {
    if (!h) return -1;
    if (size < 0) return -2;
    // Sizes 0 to 32767 pass. From 32768 up the value is negative once narrowed and is answered
    // with -1. On success the previous size is returned.
    if (static_cast<std::int16_t>(size) < 0) return -1;
    return as_core(h)->set_indent_size(static_cast<std::int16_t>(size));
}

int LOGGING_CALL logging_get_indent_size(logcoreheader *h) { return h ? as_core(h)->indent_size() : -1; }

int LOGGING_CALL logging_set_synchronization(logcoreheader *h, int on) {
    if (!h) return -1;
    // Returns the previous setting as 1 or 0.
    return as_core(h)->set_synchronization(on != 0) ? 1 : 0;
}

int LOGGING_CALL logging_get_synchronization(logcoreheader *h) {
    if (!h) return -1;
    return as_core(h)->synchronization() ? 1 : 0;
}

int LOGGING_CALL logging_set_rotation_by_size(logstreamheader *h, uint64_t size) {
    if (!h) return -1;
    return guarded(-3, [&] {
        logging::edit_settings(*as_stream(h), [&](stream &s) {
            s.rotation_size = size;
            // Enabling size rotation while the count is 0 raises the count to 1. A later
            // logging_set_rotation_count can still set it back to 0.
            if (size != 0 && s.rotation_count == 0) s.rotation_count = 1;
        });
        return 0;
    });
}

uint64_t LOGGING_CALL logging_get_rotation_by_size(logstreamheader *h) {
    // UINT64_MAX marks a null stream, because 0 is a real setting (rotation off).
    return h ? as_stream(h)->rotation_size : UINT64_MAX;
}

int LOGGING_CALL logging_set_rotation_count(logstreamheader *h, uint64_t count) {
    if (!h) return -1;
    return guarded(-3, [&] {
        logging::edit_settings(*as_stream(h), [&](stream &s) { s.rotation_count = count; });
        return 0;
    });
}

uint64_t LOGGING_CALL logging_get_rotation_count(logstreamheader *h) {
    return h ? as_stream(h)->rotation_count : UINT64_MAX;
}

// Defines the variadic and the va_list export for one severity bit. The variadic form brackets
// log_v with va_start and va_end, so the list lives only for the duration of the call.
#define LOGGING_SEVERITY_CALLS(name, bit)                                                   \
    int LOGGING_CALL logging_##name(logcoreheader *h, const char *format, ...) {          \
        va_list args;                                                                       \
        va_start(args, format);                                                             \
        int result = log_v(h, bit, format, args);                                           \
        va_end(args);                                                                       \
        return result;                                                                      \
    }                                                                                       \
    int LOGGING_CALL logging_v##name(logcoreheader *h, const char *format, va_list args) { \
        return log_v(h, bit, format, args);                                                 \
    }

LOGGING_SEVERITY_CALLS(trace, LOGGING_TRACE)
LOGGING_SEVERITY_CALLS(debug, LOGGING_DEBUG)
LOGGING_SEVERITY_CALLS(info, LOGGING_INFO)
LOGGING_SEVERITY_CALLS(warning, LOGGING_WARNING)
LOGGING_SEVERITY_CALLS(error, LOGGING_ERROR)
LOGGING_SEVERITY_CALLS(fatal, LOGGING_FATAL)

int LOGGING_CALL logging_printf(logcoreheader *h, int severity, const char *format, ...) {
    va_list args;
    va_start(args, format);
    // The severity goes to core::message exactly as given; a value that no attached stream's
    // filter accepts yields -3.
    int result = log_v(h, severity, format, args);
    va_end(args);
    return result;
}

int LOGGING_CALL logging_vprintf(logcoreheader *h, int severity, const char *format, va_list args) {
    return log_v(h, severity, format, args);
}

}  // extern "C"
