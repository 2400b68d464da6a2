// Stand-in for the bus-data manager Keldmar.EXE, which the client starts
// with "/UPDATE" after changing the bus-company database. It only notes how
// it was started and ends with 0. The tests also serve copies of it as the
// bus-data programs of added companies, so it notes its own file name.
// The line goes to the file named by STAND_IN_JOURNAL, else to
// "Keldmar.txt" beside the program: "<file name> <arguments> [shown|hidden]".
#include <windows.h>

#include <string>

namespace {

std::wstring own_path() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, n < MAX_PATH ? n : 0);
}

void append_utf8(const std::wstring &file, const std::wstring &line) {
    int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), n, nullptr, nullptr);
    HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR arguments, int) {
    const std::wstring self = own_path();
    const std::wstring folder = self.substr(0, self.find_last_of(L'\\') + 1);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    GetStartupInfoW(&start);
    const bool hidden = (start.dwFlags & STARTF_USESHOWWINDOW) && start.wShowWindow == SW_HIDE;

    std::wstring journal(MAX_PATH, L'\0');
    DWORD n = GetEnvironmentVariableW(L"STAND_IN_JOURNAL", journal.data(), MAX_PATH);
    journal.resize(n < MAX_PATH ? n : 0);
    if (journal.empty()) journal = folder + L"Keldmar.txt";

    std::wstring line = self.substr(folder.size());
    if (arguments && *arguments) line += std::wstring(L" ") + arguments;
    append_utf8(journal, line + (hidden ? L" [hidden]\r\n" : L" [shown]\r\n"));
    return 0;
}
