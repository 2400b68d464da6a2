// Files that others rely on are replaced whole: the new contents go to a
// new file beside the old one, are flushed, and take its place in one step.
// A crash at any point leaves the old file or the new one, never a part.
#pragma once

#include <string>

// On failure the file is as it was and GetLastError tells why.
bool ReplaceFileWith(const std::wstring &path, const std::string &bytes);
bool ReplaceFileWithCopy(const std::wstring &source, const std::wstring &path);
