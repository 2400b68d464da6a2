#include "transfer.h"

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "async_request.h"
#include "errors.h"
#include "output_file.h"
#include "request_plan.h"
#include "resume_rules.h"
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
// A body that broke off and is asked for again.
const wchar_t *const broke_trace = L"The transfer broke after {} of {} bytes: {}";
const wchar_t *const resume_trace = L"Resume {} of {} in {} ms: asking for bytes {}- if the body is still {}";
const wchar_t *const resume_failed_trace = L"The resume failed: {}";
const wchar_t *const resumed_trace = L"The server goes on from byte {} of {}: appending to the file.";
const wchar_t *const restarted_trace = L"The server sends the whole body again: the file starts again from byte 0.";
const wchar_t *const refused_trace = L"The answer does not go on with the file: the transfer ends.";

// The failure text a caught exception ends the call with.
std::wstring failure_text(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        return from_ansi(describe_current_exception().text);
    }
}

// Opens the request on the connection and sends it.
void send_request(notifier &note, HINTERNET connection, const request_plan &plan, const wchar_t *headers,
                  const std::string &body, DWORD flags, std::optional<async_request> &request) {
    const DWORD body_length = static_cast<DWORD>(body.size());
    note.trace(L"WinHttpOpenRequest(hConnect={}, pwszVerb='{}', pwszObjectName='{}')", handle_text{connection},
               plan.verb, plan.object_name);
    request.emplace(connection, plan.verb.c_str(), plan.object_name.c_str(), flags, [&note] { note.repeat_stage(); });
    note.trace(L"WinHttpOpenRequest() succeeded. [{}]", handle_text{request->get()});

    note.trace(L"WinHttpSendRequest(hRequest={0}, lpszHeaders='{1}', lpOptional='{2}', "
               L"dwOptionalLength={3}, dwTotalLength={3})",
               handle_text{request->get()}, headers, from_ansi(body), static_cast<unsigned long>(body_length));
    request->send(headers, body);
    note.trace(L"WinHttpSendRequest() succeeded.");
}

struct response {
    std::wstring raw_headers;
    answer_head head;
};

// Waits for the answer and reads its head: raw headers, status, length.
// A status of 400 or above fails there.
response receive_head(notifier &note, async_request &request) {
    note.trace(L"WinHttpReceiveResponse(hRequest={})", handle_text{request.get()});
    request.receive_response();
    note.trace(L"WinHttpReceiveResponse() succeeded.");

    response answer;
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
    answer.raw_headers.assign(header_text.data(), header_bytes / sizeof(wchar_t));
    note.trace(query_succeeded, answer.raw_headers);

    const int status_level = WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER;
    note.trace(query_trace, handle_text{request.get()}, status_level);
    DWORD status_code = 0;
    DWORD number_size = sizeof status_code;
    if (WinHttpQueryHeaders(request.get(), status_level, WINHTTP_HEADER_NAME_BY_INDEX, &status_code, &number_size,
                            WINHTTP_NO_HEADER_INDEX)) {
        note.trace(query_succeeded, static_cast<unsigned long>(status_code));
        answer.head.has_status = true;
        answer.head.status = status_code;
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
        answer.head.has_length = true;
        answer.head.length = content_length;
    } else {
        note.trace(L"WinHttpQueryHeaders() failed. [{}]", static_cast<unsigned long>(GetLastError()));
    }
    return answer;
}

// Reads one answer's body into the file until it ends; every failure is
// thrown. `total` is the whole body's length for progress (0: unknown).
void receive_body(notifier &note, async_request &request, output_file &file, const answer_head &own,
                  DWORD total) {
    DWORD received = 0;
    for (;;) {
        note.trace(L"WinHttpQueryDataAvailable(hRequest={})", handle_text{request.get()});
        const DWORD available = request.query_data_available();
        note.trace(L"WinHttpQueryDataAvailable() succeeded. [lpdwNumberOfBytesAvailable={}]",
                   static_cast<unsigned long>(available));
        if (available == 0) return;

        note.trace(L"WinHttpReadData(hRequest={},dwNumberOfBytesToRead={})", handle_text{request.get()},
                   static_cast<unsigned long>(available));
        DWORD read = 0;
        const char *data = request.read_data(read);
        note.trace(L"WinHttpReadData() succeeded. [lpdwNumberOfBytesRead={}]", static_cast<unsigned long>(read));
        if (read == 0) return;

        // A body that runs past what its own head announced is not ours to
        // store: a chunked one may say a length and go on for ever.
        if (own.has_length && read > own.length - received) {
            file.write(data, own.length - received);
            throw std::runtime_error("The body passed its announced length of " + std::to_string(own.length) +
                                     " bytes.");
        }
        received += read;
        file.write(data, read);
        note.send(dl_status_progress, progress_percent(file.position(), total));
    }
}

// The wait before a resume, cut short by the callback as any other wait.
void pause(notifier &note, DWORD ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD spent = GetTickCount() - start;
        if (spent >= ms) return;
        Sleep(ms - spent < idle_slice_ms ? ms - spent : idle_slice_ms);
        note.repeat_stage();
    }
}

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
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;

    // Every request of the call goes out on this connection; a resume
    // closes the broken one before it opens the next.
    std::optional<async_request> request;
    send_request(note, connection.get(), plan, plan.headers ? plan.headers->c_str() : nullptr, body, flags, request);

    note.send(dl_status_request_sent, 0);

    response answer = receive_head(note, *request);
    answer_head own = answer.head;
    DWORD total = own.length;
    // Only a GET of a whole body with a known length and a validator is
    // asked for again: a POST need not be safe to repeat.
    std::optional<std::wstring> validator;
    if (plan.verb == L"GET" && own.has_status && own.status == 200 && total != 0)
        validator = choose_validator(answer.raw_headers);

    // Declared after the request: leaving this scope closes the file before
    // the handles. The read buffer belongs to the request: a read still
    // pending may write into it.
    output_file file(filename);
    unsigned resumes = 0;
    for (;;) {
        std::exception_ptr broke;
        try {
            receive_body(note, *request, file, own, total);
            // The last steps of the body may have run on WinHTTP's thread,
            // which then destroys the request: the call returns once that
            // is over.
            session.wait_when_closed(2000);
            // A connection closed before the announced length would otherwise
            // pass as a whole download.
            if (total == 0 || file.position() >= total) break;
            broke = std::make_exception_ptr(std::runtime_error("The body ended after " +
                                                               std::to_string(file.position()) + " of " +
                                                               std::to_string(total) + " announced bytes."));
        } catch (const std::system_error &e) {
            if (!is_broken_line(static_cast<unsigned long>(e.code().value()))) throw;
            broke = std::current_exception();
        }
        if (!validator || resumes == max_resumes || file.position() == 0) std::rethrow_exception(broke);

        ++resumes;
        const std::uint64_t from = file.position();
        const DWORD wait_ms = resume_wait_ms(resumes);
        note.trace(broke_trace, from, static_cast<unsigned long>(total), failure_text(broke));
        note.trace(resume_trace, resumes, max_resumes, static_cast<unsigned long>(wait_ms), from, *validator);
        request.reset();
        session.wait_when_closed(0);
        pause(note, wait_ms);
        const std::wstring range = format(L"Range: bytes={}-\r\nIf-Range: {}\r\n", from, *validator);
        try {
            send_request(note, connection.get(), plan, range.c_str(), body, flags, request);
            answer = receive_head(note, *request);
        } catch (const cancelled &) {
            throw;
        } catch (...) {
            note.trace(resume_failed_trace, failure_text(std::current_exception()));
            std::rethrow_exception(broke);
        }
        switch (judge_resume_answer(answer.head, answer.raw_headers, from, total)) {
        case resume_answer::go_on:
            note.trace(resumed_trace, from, static_cast<unsigned long>(total));
            // Held to the rest even where its head said no length.
            answer.head.has_length = true;
            answer.head.length = static_cast<DWORD>(total - from);
            break;
        case resume_answer::start_again:
            note.trace(restarted_trace);
            file.restart();
            total = answer.head.length;
            validator = total != 0 ? choose_validator(answer.raw_headers) : std::nullopt;
            break;
        case resume_answer::refused:
            note.trace(refused_trace);
            std::rethrow_exception(broke);
        }
        own = answer.head;
    }
    file.flush();
}

}  // namespace dl
