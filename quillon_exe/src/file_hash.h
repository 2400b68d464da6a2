// SHA-256 of a file through the platform's CNG.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The hash as 64 lower-case hex digits; false when the file cannot be read.
bool FileSha256(const std::wstring &path, std::wstring &hex);
// The hash of the first `size` bytes of an open file, read from its start.
bool HandleSha256(HANDLE file, std::uint64_t size, unsigned char (&digest)[32]);
std::wstring DigestHex(const unsigned char (&digest)[32]);
