/*
 * logging.dll: asynchronous logging with a writer thread per core, format
 * templates, file streams shared between processes, and size rotation.
 *
 * Calling convention: every function is __cdecl (the C convention, which
 * the variadic message calls need), exported under its plain name.
 * Results: -1 for a null first argument, -2 for a null or invalid second
 * argument, -3 when the operation failed, unless a function says otherwise.
 * Strings are narrow, in the ANSI code page of the calling thread.
 */
#ifndef LOGGING_H
#define LOGGING_H

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LOGGING_CALL __cdecl
#ifdef LOGGING_BUILDING_DLL
#define LOGGING_API
#else
#define LOGGING_API __declspec(dllimport)
#endif

/* Severity bits. */
#define LOGGING_TRACE 1
#define LOGGING_DEBUG 2
#define LOGGING_INFO 4
#define LOGGING_WARNING 8
#define LOGGING_ERROR 16
#define LOGGING_FATAL 32

typedef struct logcoreheader {
    uint64_t tag; /* 0x6C6F67636F726500, "logcore" */
} logcoreheader;

typedef struct logstreamheader {
    uint64_t tag; /* 0x6C6F677374726561, "logstrea" */
} logstreamheader;

/* Lifecycle */
LOGGING_API int LOGGING_CALL logging_initialize(logcoreheader **core);
LOGGING_API int LOGGING_CALL logging_terminate(logcoreheader *core);
LOGGING_API int LOGGING_CALL logging_flush(logcoreheader *core);

/* Streams */
LOGGING_API int LOGGING_CALL logging_create_file_stream(const char *path, int append, logstreamheader **stream);
LOGGING_API int LOGGING_CALL logging_create_io_stream(FILE *file, logstreamheader **stream);
LOGGING_API int LOGGING_CALL logging_destroy_stream(logstreamheader *stream);
LOGGING_API int LOGGING_CALL logging_attach_stream(logcoreheader *core, logstreamheader *stream);
LOGGING_API int LOGGING_CALL logging_detach_stream(logcoreheader *core, int id, logstreamheader **stream);

/* Filters and formats */
LOGGING_API int LOGGING_CALL logging_set_filter(logstreamheader *stream, int filter);
LOGGING_API int LOGGING_CALL logging_get_filter(logstreamheader *stream);
LOGGING_API int LOGGING_CALL logging_set_all_filters(logcoreheader *core, int filter);
LOGGING_API int LOGGING_CALL logging_set_format(logstreamheader *stream, const char *format);
LOGGING_API int LOGGING_CALL logging_set_all_formats(logcoreheader *core, const char *format);

/* Indentation: levels per thread, size per core */
LOGGING_API int LOGGING_CALL logging_set_indent_level(logcoreheader *core, int level);
LOGGING_API int LOGGING_CALL logging_get_indent_level(logcoreheader *core);
LOGGING_API int LOGGING_CALL logging_inc_indent_level(logcoreheader *core);
LOGGING_API int LOGGING_CALL logging_dec_indent_level(logcoreheader *core);
LOGGING_API int LOGGING_CALL logging_set_indent_size(logcoreheader *core, int size);
LOGGING_API int LOGGING_CALL logging_get_indent_size(logcoreheader *core);

/* Synchronization: message calls wait until their line is written */
LOGGING_API int LOGGING_CALL logging_set_synchronization(logcoreheader *core, int on);
LOGGING_API int LOGGING_CALL logging_get_synchronization(logcoreheader *core);

/* Rotation by size (file streams); the getters return all bits set for a null stream */
LOGGING_API int LOGGING_CALL logging_set_rotation_by_size(logstreamheader *stream, uint64_t size);
LOGGING_API uint64_t LOGGING_CALL logging_get_rotation_by_size(logstreamheader *stream);
LOGGING_API int LOGGING_CALL logging_set_rotation_count(logstreamheader *stream, uint64_t count);
LOGGING_API uint64_t LOGGING_CALL logging_get_rotation_count(logstreamheader *stream);

/* Messages: 0 queued (and written, with synchronization on); -1 core null;
   -2 format null; -3 no attached stream accepts the severity. */
LOGGING_API int LOGGING_CALL logging_trace(logcoreheader *core, const char *format, ...);
LOGGING_API int LOGGING_CALL logging_debug(logcoreheader *core, const char *format, ...);
LOGGING_API int LOGGING_CALL logging_info(logcoreheader *core, const char *format, ...);
LOGGING_API int LOGGING_CALL logging_warning(logcoreheader *core, const char *format, ...);
LOGGING_API int LOGGING_CALL logging_error(logcoreheader *core, const char *format, ...);
LOGGING_API int LOGGING_CALL logging_fatal(logcoreheader *core, const char *format, ...);
LOGGING_API int LOGGING_CALL logging_vtrace(logcoreheader *core, const char *format, va_list args);
LOGGING_API int LOGGING_CALL logging_vdebug(logcoreheader *core, const char *format, va_list args);
LOGGING_API int LOGGING_CALL logging_vinfo(logcoreheader *core, const char *format, va_list args);
LOGGING_API int LOGGING_CALL logging_vwarning(logcoreheader *core, const char *format, va_list args);
LOGGING_API int LOGGING_CALL logging_verror(logcoreheader *core, const char *format, va_list args);
LOGGING_API int LOGGING_CALL logging_vfatal(logcoreheader *core, const char *format, va_list args);
LOGGING_API int LOGGING_CALL logging_printf(logcoreheader *core, int severity, const char *format, ...);
LOGGING_API int LOGGING_CALL logging_vprintf(logcoreheader *core, int severity, const char *format, va_list args);

#ifdef __cplusplus
}
#endif

#endif
