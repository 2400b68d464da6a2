// Stand-in for a program that is only started: copied as QUILLON.EXE beside
// the launcher, as Keldmar.EXE (the bus-data manager) into the demo product.
// Appends to NAME.RECORD beside itself (NAME: its own file name less the
// extension, so QUILLON.RECORD, Keldmar.RECORD), in UTF-8:
//   "parameters <its command line after the program name>"
//   "folder <its current folder>"
// and ends at once with 0.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring &text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

// The command line less the program name and the blanks after it.
std::wstring parameters() {
    const wchar_t *p = GetCommandLineW();
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    wchar_t own[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring record(own, n);
    record = record.substr(0, record.find_last_of(L'.')) + L".RECORD";
    wchar_t folder[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, folder);

    std::string lines = "parameters " + utf8(parameters()) + "\r\nfolder " + utf8(folder) + "\r\n";
    FILE *f = _wfopen(record.c_str(), L"ab");
    if (!f) return 1;
    std::fwrite(lines.data(), 1, lines.size(), f);
    std::fclose(f);
    return 0;
}
