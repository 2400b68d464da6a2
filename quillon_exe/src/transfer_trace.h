// What the download library's trace texts tell of a transfer's body.
#pragma once

#include <cstdint>

// The bytes a trace reports as read from the body
// ("WinHttpReadData() succeeded. [lpdwNumberOfBytesRead=N]"); 0 for any other text.
std::uint64_t BodyBytesInTrace(const wchar_t *text);

// Whether a trace says the file starts again from its first byte (a resumed
// transfer that the server answered with the whole, changed body):
// "The server sends the whole body again: ...".
bool BodyStartsAgainInTrace(const wchar_t *text);
