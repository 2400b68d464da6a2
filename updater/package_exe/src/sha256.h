// SHA-256 through the platform's cryptography (CNG), for the payload check of
// the package program and the "sha256=" answer line of the builder.
#pragma once

#include <windows.h>

#include <cstdint>

namespace package {

// The hash of count bytes of an open file, starting at offset. False when
// the file has fewer bytes or cannot be read.
bool Sha256OfFileRange(HANDLE file, std::uint64_t offset, std::uint64_t count, unsigned char (&out)[32]);
// The hash of a whole file.
bool Sha256OfFile(const wchar_t *path, unsigned char (&out)[32]);

}  // namespace package
