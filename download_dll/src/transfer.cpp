#include "transfer.h"

#include <windows.h>
#include <winhttp.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "async_request.h"
#include "errors.h"
#include "output_file.h"
#include "request_plan.h"
#include "text_codec.h"
#include "url_parts.h"
#include "trace_format.h"
#include "winhttp_handle.h"
#include "winhttp_session.h"

namespace dl {

namespace {

// Every callback call may stop the transfer.
class notifier {
public:
    notifier(dl_callback callback, int user_data) : callback_(callback), user_data_(user_data) {}

    void send(dl_callback_status status, int value) {
        if (status != dl_status_trace) {
            stage_ = status;
            stage_value_ = value;
        }
        int answer = callback_(status, value, user_data_);
        if (answer != 0) throw cancelled(answer);
    }
    // While a step waits: the last stage again, so the caller can cancel.
    void repeat_stage() { send(stage_, stage_value_); }
    void send_text(dl_callback_status status, const std::wstring &text) {
        send(status, static_cast<int>(reinterpret_cast<std::intptr_t>(text.c_str())));
    }
    void trace(const std::wstring &text) { send_text(dl_status_trace, text); }

    // Formats into one reused buffer: the texts of every received block.
    template <class... Args>
    void trace(std::wstring_view pattern, const Args &...args) {
        format_to(line_, pattern, args...);
        send_text(dl_status_trace, line_);
    }

private:
    dl_callback callback_;
    int user_data_;
    std::wstring line_;
    dl_callback_status stage_ = dl_status_connecting;
    int stage_value_ = 0;
};

const wchar_t *const query_trace = L"WinHttpQueryHeaders(hRequest={}, dwInfoLevel={})";
const wchar_t *const query_succeeded = L"WinHttpQueryHeaders() succeeded. [{}]";

}  // namespace

void run_transfer(const wchar_t *agent, const wchar_t *url, int verb, const dl_proxy_info &proxy,
                  const wchar_t *filename, dl_callback callback, int user_data) {
    notifier note(callback, user_data);

    const session_access access = choose_access(proxy);
    const wchar_t *proxy_name = access.proxy_name ? access.proxy_name->c_str() : nullptr;
    note.trace(L"WinHttpOpen(pszAgentW='{}', dwAccessType={}, pszProxyW='{}')", agent, access.access_type,
                      proxy_name);
    winhttp_session session(agent, access.access_type, proxy_name);
    if (!session) throw_last_error("WinHttpOpen() failed");
    note.trace(L"WinHttpOpen() succeeded. [{}]", handle_text{session.get()});

    note.trace(L"WinHttpCrackUrl(pwszUrl='{}')", url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url, 0, 0, &parts)) throw_last_error("WinHttpCrackUrl() failed");
    const std::wstring scheme(parts.lpszScheme, parts.dwSchemeLength);
    // WinHTTP has checked the URL; host, port, path and query come from our
    // own split (see url_parts.h).
    const std::optional<url_parts> split =
        split_url(url, parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    if (!split) throw_error(ERROR_WINHTTP_INVALID_URL, "WinHttpCrackUrl() failed");
    const std::wstring &host = split->host;
    note.trace(L"WinHttpCrackUrl() succeeded. [lpUrlComponents={");
    note.trace(L"  lpszScheme='{}',", scheme);
    note.trace(L"  nScheme={},", static_cast<int>(parts.nScheme));
    note.trace(L"  lpszHostName='{}',", host);
    note.trace(L"  nPort={},", static_cast<unsigned>(split->port));
    note.trace(L"  lpszUrlPath='{}',", split->path);
    note.trace(L"  lpszExtraInfo='{}'", split->extra_info);
    note.trace(L"}]");

    note.send_text(dl_status_connecting, host);

    note.trace(L"WinHttpConnect(hSession={}, pswzServerName='{}', nServerPort={})", handle_text{session.get()},
                      host, static_cast<unsigned>(split->port));
    winhttp_handle connection(WinHttpConnect(session.get(), host.c_str(), split->port, 0));
    if (!connection) throw_last_error("WinHttpConnect() failed");
    note.trace(L"WinHttpConnect() succeeded. [{}]", handle_text{connection.get()});

    note.send(dl_status_connected, 0);

    const request_plan plan = plan_request(verb, split->path, split->extra_info);
    const std::string body = to_ansi(plan.body);
    const DWORD body_length = static_cast<DWORD>(body.size());

    note.trace(L"WinHttpOpenRequest(hConnect={}, pwszVerb='{}', pwszObjectName='{}')",
                      handle_text{connection.get()}, plan.verb, plan.object_name);
    async_request request(connection.get(), plan.verb.c_str(), plan.object_name.c_str(),
                          parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0,
                          [&note] { note.repeat_stage(); });
    note.trace(L"WinHttpOpenRequest() succeeded. [{}]", handle_text{request.get()});

    const wchar_t *headers = plan.headers ? plan.headers->c_str() : nullptr;
    note.trace(L"WinHttpSendRequest(hRequest={0}, lpszHeaders='{1}', lpOptional='{2}', "
                      L"dwOptionalLength={3}, dwTotalLength={3})",
                      handle_text{request.get()}, headers, from_ansi(body), static_cast<unsigned long>(body_length));
    request.send(headers, body);
    note.trace(L"WinHttpSendRequest() succeeded.");

    note.send(dl_status_request_sent, 0);

    note.trace(L"WinHttpReceiveResponse(hRequest={})", handle_text{request.get()});
    request.receive_response();
    note.trace(L"WinHttpReceiveResponse() succeeded.");

    note.trace(query_trace, handle_text{request.get()}, static_cast<int>(WINHTTP_QUERY_RAW_HEADERS_CRLF));
    DWORD header_bytes = 0;
    if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                            WINHTTP_NO_OUTPUT_BUFFER, &header_bytes, WINHTTP_NO_HEADER_INDEX) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        throw_last_error("WinHttpQueryHeaders() failed");
    std::vector<wchar_t> header_text(header_bytes / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             header_text.data(), &header_bytes, WINHTTP_NO_HEADER_INDEX))
        throw_last_error("WinHttpQueryHeaders() failed");
    note.trace(query_succeeded, std::wstring_view(header_text.data(), header_bytes / sizeof(wchar_t)));

    const int status_level = WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER;
    note.trace(query_trace, handle_text{request.get()}, status_level);
    DWORD status_code = 0;
    DWORD number_size = sizeof status_code;
    if (WinHttpQueryHeaders(request.get(), status_level, WINHTTP_HEADER_NAME_BY_INDEX, &status_code, &number_size,
                            WINHTTP_NO_HEADER_INDEX)) {
        note.trace(query_succeeded, static_cast<unsigned long>(status_code));
        if (status_code >= 400)
            throw std::runtime_error("The web server returned error response code " + std::to_string(status_code) +
                                     ".");
    }

    const int length_level = WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER;
    note.trace(query_trace, handle_text{request.get()}, length_level);
    DWORD content_length = 0;
    number_size = sizeof content_length;
    if (WinHttpQueryHeaders(request.get(), length_level, WINHTTP_HEADER_NAME_BY_INDEX, &content_length, &number_size,
                            WINHTTP_NO_HEADER_INDEX)) {
        note.trace(query_succeeded, static_cast<unsigned long>(content_length));
    } else {
        note.trace(L"WinHttpQueryHeaders() failed. [{}]", static_cast<unsigned long>(GetLastError()));
        content_length = 0;
    }

    // Declared after the header buffer so that leaving this scope closes the
    // file, then frees the headers and closes the handles. The read buffer
    // belongs to the request: a read still pending may write into it.
    output_file file(filename);
    for (;;) {
        note.trace(L"WinHttpQueryDataAvailable(hRequest={})", handle_text{request.get()});
        const DWORD available = request.query_data_available();
        note.trace(L"WinHttpQueryDataAvailable() succeeded. [lpdwNumberOfBytesAvailable={}]",
                   static_cast<unsigned long>(available));
        if (available == 0) break;

        note.trace(L"WinHttpReadData(hRequest={},dwNumberOfBytesToRead={})", handle_text{request.get()},
                   static_cast<unsigned long>(available));
        DWORD read = 0;
        const char *data = request.read_data(read);
        note.trace(L"WinHttpReadData() succeeded. [lpdwNumberOfBytesRead={}]", static_cast<unsigned long>(read));
        if (read == 0) break;

        file.write(data, read);
        note.send(dl_status_progress, progress_percent(file.position(), content_length));
    }
    file.flush();
    // The last steps of the body may have run on WinHTTP's thread, which then
    // destroys the request: the call returns once that is over.
    session.wait_when_closed(2000);
    // A connection closed before the announced length would otherwise pass
    // as a whole download.
    if (content_length != 0 && file.position() < content_length)
        throw std::runtime_error("The body ended after " + std::to_string(file.position()) + " of " +
                                 std::to_string(content_length) + " announced bytes.");
}

}  // namespace dl
