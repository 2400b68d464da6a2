// Extraction of the appended cabinet with the platform's cabinet library (FDI).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace package {

// Extracts cabinet_size bytes of the open file, starting at cabinet_offset,
// into folder: through that handle, the one its hash was checked through,
// never by opening the file again. Member names that would leave the
// folder, or appear twice, stop the extraction. On failure error says why
// (for the log).
bool ExtractCabinet(HANDLE file, std::uint64_t cabinet_offset, std::uint64_t cabinet_size, const std::wstring &folder,
                    std::wstring &error);

// Removes a folder with everything in it, never following a link inside;
// retries for a while, since a program that has just ended may still hold
// its image file.
bool RemoveTree(const std::wstring &folder);

}  // namespace package
