/* The public header as a C caller sees it (compiled as C11). */
#include <stddef.h>

#include "download.h"

int c_api_version(void) { return dl_get_api_version(); }

size_t c_proxy_info_size(void) { return sizeof(dl_proxy_info); }

size_t c_port_offset(void) { return offsetof(dl_proxy_info, port); }

int c_download_without_callback(void) {
    dl_proxy_info proxy = {0};
    proxy.size = DL_PROXY_INFO_SIZE;
    return dl_download(L"agent", L"http://127.0.0.1:1/", dl_http_verb_get, &proxy, L"out", NULL, 0);
}
