// What the download library's trace texts tell of a transfer's body.
#pragma once

#include <cstdint>

// The bytes a trace reports as read from the body
// ("WinHttpReadData() succeeded. [lpdwNumberOfBytesRead=N]"); 0 for any other text.
std::uint64_t BodyBytesInTrace(const wchar_t *text);
