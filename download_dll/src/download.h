/*
 * download.dll: fetch one HTTP or HTTPS resource into a file.
 *
 * Both exports and the callback use the Windows API calling convention
 * (__stdcall) and are exported under their plain names, so
 * GetProcAddress(h, "dl_download") finds them. Usable from C and C++.
 */
#ifndef DOWNLOAD_H
#define DOWNLOAD_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DL_CALL __stdcall
#ifdef DOWNLOAD_BUILDING_DLL
#define DL_API
#else
#define DL_API __declspec(dllimport)
#endif

typedef enum dl_http_verb {
    dl_http_verb_get = 0,
    dl_http_verb_post = 1,   /* the URL's query becomes the request body */
    dl_http_verb_force_32bit = 0x7fffffff
} dl_http_verb;

typedef enum dl_callback_status {
    dl_status_trace = 0,        /* value: address of a UTF-16 trace text */
    dl_status_connecting = 1,   /* value: address of the UTF-16 host name */
    dl_status_connected = 2,
    dl_status_request_sent = 3,
    dl_status_progress = 4,     /* value: percentage, 0 when the length is unknown */
    dl_status_finished = 5,     /* always last, on success and failure alike */
    dl_status_force_32bit = 0x7fffffff
} dl_callback_status;

enum {
    dl_proxy_none = 0,
    dl_proxy_auto = 1,
    dl_proxy_named = 2          /* any other value: the system's default */
};

enum {
    dl_result_cancelled = -1,
    dl_result_ok = 0,
    dl_result_failed = 1,
    dl_result_invalid_argument = 2,
    dl_result_name_not_resolved = 3,
    dl_result_timeout = 4
};

#define DL_PROXY_INFO_SIZE 524

typedef struct dl_proxy_info {
    uint32_t size;          /* at least DL_PROXY_INFO_SIZE */
    int32_t type;           /* dl_proxy_none, dl_proxy_auto, dl_proxy_named, other: default */
    wchar_t server[256];    /* read only for dl_proxy_named */
    uint16_t port;          /* read only for dl_proxy_named */
} dl_proxy_info;

#if defined(__cplusplus)
static_assert(sizeof(dl_proxy_info) == DL_PROXY_INFO_SIZE, "dl_proxy_info must be 524 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(dl_proxy_info) == DL_PROXY_INFO_SIZE, "dl_proxy_info must be 524 bytes");
#endif

/* Return 0 to go on; any other value stops the transfer (dl_download returns -1). */
typedef int (DL_CALL *dl_callback)(dl_callback_status status, int value, int user_data);

DL_API int DL_CALL dl_download(const wchar_t *agent, const wchar_t *url, dl_http_verb verb,
                               const dl_proxy_info *proxy, const wchar_t *filename,
                               dl_callback callback, int user_data);

/* Returns 1 for this interface. */
DL_API int DL_CALL dl_get_api_version(void);

#ifdef __cplusplus
}
#endif

#endif
