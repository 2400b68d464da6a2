// The two exports. Every failure inside is an exception; this is the one
// place where it becomes a result code, so none crosses the boundary.
#include "download.h"

#include <string>

#include "errors.h"
#include "request_plan.h"
#include "text_codec.h"
#include "transfer.h"

namespace {

// After a failure the callback's answer no longer matters, and nothing the
// callback throws may leave the library.
void tell(dl_callback callback, dl_callback_status status, int value, int user_data) noexcept {
    try {
        if (callback) callback(status, value, user_data);
    } catch (...) {
    }
}

}  // namespace

extern "C" int DL_CALL dl_download(const wchar_t *agent, const wchar_t *url, dl_http_verb verb,
                                   const dl_proxy_info *proxy, const wchar_t *filename, dl_callback callback,
                                   int user_data) {
    int result = dl_result_ok;
    try {
        dl::check_arguments(agent, url, proxy, filename, callback);
        dl::run_transfer(agent, url, verb, *proxy, filename, callback, user_data);
    } catch (...) {
        try {
            dl::failure f = dl::describe_current_exception();
            result = f.result;
            std::wstring text = dl::from_ansi(f.text);
            tell(callback, dl_status_trace, static_cast<int>(reinterpret_cast<std::intptr_t>(text.c_str())),
                 user_data);
        } catch (...) {
            // Not even the failure text could be built (out of memory).
            if (result == dl_result_ok) result = dl_result_failed;
        }
    }
    tell(callback, dl_status_finished, 0, user_data);
    return result;
}

extern "C" int DL_CALL dl_get_api_version(void) { return 1; }
