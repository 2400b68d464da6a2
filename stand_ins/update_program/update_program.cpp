// Stand-in for an update program the update server publishes. Its own file
// name says how it behaves, so one build serves every case:
//   ...exitN...  ends with exit code N (default 0)
//   ...waitN...  takes N milliseconds first
//   ...trymove... tries to rename its own file (and back), as a process of
//                the user could while it runs; notes "NAME|renamed" or
//                "NAME|held|ERROR" in "self_rename.txt"
// It appends "NAME|COMMAND LINE|CURRENT FOLDER" (UTF-8) to
// "update_programs.txt" in its current folder (the product folder).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

unsigned long number_after(const std::wstring &name, const wchar_t *tag, unsigned long fallback) {
    std::size_t at = name.find(tag);
    if (at == std::wstring::npos) return fallback;
    return std::wcstoul(name.c_str() + at + std::wcslen(tag), nullptr, 10);
}

void record(const std::wstring &line, const wchar_t *file = L"update_programs.txt") {
    std::wstring text = line + L"\r\n";
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    FILE *f = _wfopen(file, L"ab");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring name = self;
    name = name.substr(name.find_last_of(L'\\') + 1);
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    record(name + L"|" + GetCommandLineW() + L"|" + current);
    if (name.find(L"trymove") != std::wstring::npos) {
        const std::wstring moved = std::wstring(self) + L".moved";
        if (MoveFileW(self, moved.c_str())) {
            MoveFileW(moved.c_str(), self);
            record(name + L"|renamed", L"self_rename.txt");
        } else {
            record(name + L"|held|" + std::to_wstring(GetLastError()), L"self_rename.txt");
        }
    }
    Sleep(number_after(name, L"wait", 0));
    return static_cast<int>(number_after(name, L"exit", 0));
}
