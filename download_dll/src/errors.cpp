/*
 * Supplies a std::error_category for Windows codes and turns the exception in flight into a result
 * code and narrow text. Messages come from the system table first, then from winhttp.dll's table
 * for WinHTTP's range, with trailing line breaks trimmed. describe_current_exception rethrows and
 * catches the most specific types first, so timeouts, unresolved names and cancellations keep
 * their own result codes.
 */
#include "errors.h"

#include <windows.h>
#include <winhttp.h>

#include "download.h"

namespace dl {

cancelled::cancelled(int answer) : std::runtime_error("User canceled by " + std::to_string(answer) + ".") {}

namespace {

std::string system_text(DWORD flags, HMODULE module, DWORD code) {
    char *text = nullptr;
    DWORD n = FormatMessageA(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0,
                             reinterpret_cast<char *>(&text), 0, nullptr);
    std::string out;
    if (n && text) {
        out.assign(text, n);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    }
    if (text) LocalFree(text);
    return out;
}

class windows_error_category : public std::error_category {
public:
    const char *name() const noexcept override { return "windows"; }
    std::string message(int code) const override {
        DWORD c = static_cast<DWORD>(code);
        std::string text = system_text(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, c);
        // Codes in WinHTTP's range have no text in the system table and are looked up in
        // winhttp.dll's own.
        if (text.empty() && c >= WINHTTP_ERROR_BASE && c <= WINHTTP_ERROR_LAST) {
            // GetModuleHandleW only finds an already loaded winhttp.dll and does not load it, so
            // without it the text stays "unknown error".
            if (HMODULE winhttp = GetModuleHandleW(L"winhttp.dll"))
                text = system_text(FORMAT_MESSAGE_FROM_HMODULE, winhttp, c);
        }
        return text.empty() ? std::string("unknown error") : text;
    }
};

}  // namespace

const std::error_category &windows_category() {
    static const windows_error_category category;
    return category;
}

void throw_error(unsigned long code, const std::string &step) {
    throw std::system_error(static_cast<int>(code), windows_category(), step);
}

void throw_last_error(const char *step) { throw_error(GetLastError(), step); }

failure describe_current_exception() {
    try {
        // Rethrows the exception being handled; outside a catch block this calls std::terminate.
        throw;
    } catch (const cancelled &e) {
        // cancelled is a std::runtime_error, so it must be caught before the std::exception
        // clause.
        return {dl_result_cancelled, e.what()};
    } catch (const std::invalid_argument &e) {
        return {dl_result_invalid_argument, e.what()};
    } catch (const std::system_error &e) {
        int code = e.code().value();
        // Wine reports a receive time-out inside the body as the socket's
        // WSAETIMEDOUT where Windows gives ERROR_WINHTTP_TIMEOUT.
        int result = code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT ? dl_result_timeout
                     : code == ERROR_WINHTTP_NAME_NOT_RESOLVED             ? dl_result_name_not_resolved
                                                                           : dl_result_failed;
        // The text starts with the numeric code, followed by ") " and the exception's message.
        return {result, std::to_string(code) + ") " + e.what()};
    } catch (const std::exception &e) {
        return {dl_result_failed, e.what()};
    } catch (...) {
        return {dl_result_failed, "An unknown exception has occurred."};
    }
}

}  // namespace dl
