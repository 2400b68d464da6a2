// One transfer, start to end, on the caller's thread.
#pragma once

#include "download.h"

namespace dl {

// Runs the WinHTTP steps after the arguments have been checked. Every
// failure is thrown; the caller turns it into a result.
void run_transfer(const wchar_t *agent, const wchar_t *url, int verb, const dl_proxy_info &proxy,
                  const wchar_t *filename, dl_callback callback, int user_data);

}  // namespace dl
