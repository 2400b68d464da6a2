// The parameters of the elevated copy: the client's own arguments with the
// settings and log paths made absolute, and "/ERASE" last.
#pragma once

#include <functional>
#include <string>
#include <vector>

// full_path: the absolute form of a relative path.
std::wstring BuildElevatedParameters(const std::vector<std::wstring> &arguments,
                                     const std::function<std::wstring(const std::wstring &)> &full_path);

// One argument as the platform's command-line splitter reads it back:
// quoted when it holds a blank, tab or quote (or is empty), with the
// backslashes before a quote doubled and the quote escaped.
std::wstring QuoteArgument(const std::wstring &argument);

// Whether path (a full path) names a file directly in folder (a full path),
// which is all an elevated copy takes its settings and log from: the same
// folder (case aside), a plain name (no stream, no wildcard, not "." or "..").
bool NamesFileInFolder(const std::wstring &path, const std::wstring &folder);
