/*
 * Builds the update server's answer lines; the url value gains the file name only after a trailing
 * slash, and each byte of the hex digest becomes one wide character.
 */
#include "answer.h"

std::wstring PackageUrl(const std::wstring &url, const std::wstring &file_name) {
    return !url.empty() && url.back() == L'/' ? url + file_name : url;
}

std::wstring AnswerLines(const std::wstring &title, const std::wstring &url, std::uint64_t size,
                         const std::string &sha256_hex) {
    return L"title=" + title + L"\r\nurl=" + url + L"\r\nsize=" + std::to_wstring(size) + L"\r\nsha256=" +
           std::wstring(sha256_hex.begin(), sha256_hex.end()) + L"\r\n";
}
