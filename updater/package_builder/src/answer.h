// The answer lines that offer a package, as the update server sends them.
#pragma once

#include <cstdint>
#include <string>

// The "url=" value: the given URL, or, when it ends with "/", that folder
// URL with the package's file name.
std::wstring PackageUrl(const std::wstring &url, const std::wstring &file_name);

// "title=", "url=", "size=" and "sha256=" lines, each ended by CR LF.
std::wstring AnswerLines(const std::wstring &title, const std::wstring &url, std::uint64_t size,
                         const std::string &sha256_hex);
