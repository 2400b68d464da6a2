// The publisher's signature of a downloaded file: fetched from the file's
// URL with ".sig" added to its path, into the same folder, and logged.
#pragma once

#include <windows.h>

#include <string>

#include "held_file.h"
#include "settings.h"

// -1 when the user cancelled; otherwise 0, `have` telling whether a
// signature file came and could be read into `bytes`.
int FetchSignature(const std::wstring &url, const std::wstring &path, const Setting &setting, HWND window, UINT message,
                   std::string &bytes, bool &have);

// "Signature refused: ..." or "Signature valid: ..." with the file, the key id and why.
void LogSignature(const wchar_t *origin, const std::wstring &path, const file_check &check);
