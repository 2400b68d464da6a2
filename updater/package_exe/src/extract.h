// Extraction of the appended cabinet with the platform's cabinet library (FDI).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace package {

// Extracts cabinet_size bytes of file, starting at cabinet_offset, into
// folder. Member names that would leave the folder, or appear twice, stop
// the extraction. On failure error says why (for the log).
bool ExtractCabinet(const wchar_t *file, std::uint64_t cabinet_offset, std::uint64_t cabinet_size,
                    const std::wstring &folder, std::wstring &error);

// Removes a folder with everything in it; retries for a while, since a
// program that has just ended may still hold its image file.
bool RemoveTree(const std::wstring &folder);

}  // namespace package
