// SHA-256 of a file through the platform's CNG.
#pragma once

#include <string>

// The hash as 64 lower-case hex digits; false when the file cannot be read.
bool FileSha256(const std::wstring &path, std::wstring &hex);
