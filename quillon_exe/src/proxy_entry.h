// One entry of a system proxy list, read as "^(?:https?://)?([-.0-9A-Za-z]+)(?::(\d+))?.*"
// would read it, but without recursion, so that an entry of any length is safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct ProxyEntry {
    std::wstring host;
    std::optional<int> port;  // none when the entry names no port
};

// None when the entry does not have that form, or its port does not fit an int.
std::optional<ProxyEntry> MatchProxyEntry(std::wstring_view entry);
