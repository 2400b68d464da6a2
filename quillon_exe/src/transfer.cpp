// Every transfer of the client: settings to the proxy record, the library's
// traces to the log, stages to a window, and the user's cancel.
#include <windows.h>

#include <cwchar>
#include <string>

#include "client_log.h"
#include "download.h"
#include "quillon_app.h"
#include "transfer_trace.h"

namespace {

struct transfer_context {
    CQuillonApp *app;
    HWND window;
    UINT message;
    std::uint64_t limit;
    std::uint64_t received = 0;
    bool over = false;  // the body passed the limit: stopped, and not by the user
};

int DL_CALL on_transfer(dl_callback_status status, int value, int user_data) {
    auto *context = reinterpret_cast<transfer_context *>(static_cast<INT_PTR>(user_data));
    const wchar_t *text = reinterpret_cast<const wchar_t *>(static_cast<INT_PTR>(value));
    if (status == dl_status_trace) {
        // The text as it is: what Log(origin, L"%s", text) would write, without
        // running the formatter over every trace of every received block.
        WriteLogLine(context->app->m_core, L"CQuillonApp::Download", text ? text : L"(null)");
        // The library traces each block it read before writing it: one past
        // the limit is never written.
        // A body that starts again after a break counts from its first byte.
        if (BodyStartsAgainInTrace(text)) context->received = 0;
        context->received += BodyBytesInTrace(text);
        if (context->received > context->limit) context->over = true;
    } else if (context->window) {
        // Sent, not posted: the host text lives only during this call.
        switch (status) {
        case dl_status_connecting: SendMessageW(context->window, context->message, 0, reinterpret_cast<LPARAM>(text)); break;
        case dl_status_connected: SendMessageW(context->window, context->message, 1, 0); break;
        case dl_status_request_sent: SendMessageW(context->window, context->message, 2, 0); break;
        case dl_status_progress: SendMessageW(context->window, context->message, 3, value); break;
        case dl_status_finished: SendMessageW(context->window, context->message, 4, 0); break;
        default: break;
        }
    }
    // Its own answer for a body too long, so the library's trace of the stop
    // does not read as the user's cancel (-1).
    if (context->over) return CQuillonApp::transfer_over_size;
    return context->app->m_cancel == 1 ? 0 : -1;
}

}  // namespace

std::uint64_t BodyBytesInTrace(const wchar_t *text) {
    static const wchar_t read[] = L"WinHttpReadData() succeeded. [lpdwNumberOfBytesRead=";
    const std::size_t n = sizeof read / sizeof read[0] - 1;
    if (!text || std::wcsncmp(text, read, n) != 0) return 0;
    std::uint64_t bytes = 0;
    for (const wchar_t *p = text + n; *p >= L'0' && *p <= L'9'; ++p) {
        bytes = bytes * 10 + static_cast<unsigned>(*p - L'0');
        if (bytes > 0xFFFFFFFFull) return 0;  // no 32-bit count: not a trace of ours
    }
    return bytes;
}

bool BodyStartsAgainInTrace(const wchar_t *text) {
    static const wchar_t again[] = L"The server sends the whole body again:";
    return text && std::wcsncmp(text, again, sizeof again / sizeof again[0] - 1) == 0;
}

int CQuillonApp::Download(const std::wstring &url, const std::wstring &file, const Setting &setting, HWND window,
                          UINT message, std::uint64_t limit) {
    m_cancel = 1;
    dl_proxy_info proxy{};
    proxy.size = DL_PROXY_INFO_SIZE;
    proxy.type = setting.proxyType;
    if (setting.proxyType == dl_proxy_named && (setting.proxyPort < 0 || setting.proxyPort > 65535)) {
        // Cut to 16 bits it would name another port: no manual proxy, as
        // for one without an address, and the system's settings serve.
        Log(L"CQuillonApp::Download", L"PROXY_PORT=%d is outside 0-65535: no manual proxy, the system's proxy settings are used.",
            setting.proxyPort);
        proxy.type = dl_proxy_auto;
    } else if (setting.proxyType == dl_proxy_named) {
        // A host name has at most 253 characters; a longer text cannot name one.
        std::wcsncpy(proxy.server, setting.proxyAddress.c_str(), 255);
        proxy.port = static_cast<uint16_t>(setting.proxyPort);
    }
    transfer_context context{this, window, message, limit};
    int r = dl_download(m_userAgent.c_str(), url.c_str(), dl_http_verb_post, &proxy, file.c_str(), on_transfer,
                        static_cast<int>(reinterpret_cast<INT_PTR>(&context)));
    if (!context.over) return r;
    Log(L"CQuillonApp::Download", L"Stopped: the body passed the %s bytes announced for it. [%d]",
        std::to_wstring(limit).c_str(), r);
    return transfer_over_size;
}
