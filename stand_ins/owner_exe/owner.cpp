// Stand-in for the route planner as the client's owner program.
//   owner.exe /record:FILE [options...]
// Appends to FILE: "started <its arguments>", "folder <its start folder>",
// "hwnd <decimal handle>", one
// line per message 0x0421 or WM_USER+99 with wParam and lParam, "closing".
// WM_USER+99 makes it close itself, as the planner does for an update.
// With STAND_IN_JOURNAL set, the same lines, each after "owner ", also go
// to that file, which other stand-ins share, so tests see the order of a run.
// /stay: it records the request but keeps its window open.
// /notoken: nobody else may query its process, so no token can be had of it.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

const UINT check_result = 0x0421;
const UINT close_request = WM_USER + 99;
std::wstring record_path;
bool stay = false;

void append(const std::wstring &path, const std::wstring &line) {
    // UTF-8, so that any reader (the tests, a person) can read it.
    std::wstring text = line + L"\r\n";
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    FILE *f = _wfopen(path.c_str(), L"ab");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void record(const std::wstring &line) {
    if (!record_path.empty()) append(record_path, line);
    wchar_t journal[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"STAND_IN_JOURNAL", journal, MAX_PATH);
    if (n > 0 && n < MAX_PATH) append(journal, L"owner " + line);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == check_result || message == close_request) {
        wchar_t line[96];
        std::swprintf(line, 96, L"message 0x%04x wParam=%d lParam=%d", message, static_cast<int>(w), static_cast<int>(l));
        record(line);
        if (message == close_request && !stay) DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        record(L"closing");
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

// Leaves others only waiting on and ending the process: no query, hence no token.
void refuse_queries() {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) return;
    alignas(DWORD) unsigned char acl_bytes[256];
    auto *acl = reinterpret_cast<PACL>(acl_bytes);
    SECURITY_DESCRIPTOR descriptor;
    DWORD error = 0;
    if (!InitializeAcl(acl, sizeof acl_bytes, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, SYNCHRONIZE | PROCESS_TERMINATE | READ_CONTROL, everyone) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !SetKernelObjectSecurity(GetCurrentProcess(), DACL_SECURITY_INFORMATION, &descriptor))
        error = GetLastError();
    record(error ? L"queries not refused " + std::to_wstring(error) : std::wstring(L"queries refused"));
    FreeSid(everyone);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR arguments, int) {
    for (int i = 1; i < __argc; ++i) {
        std::wstring a = __wargv[i];
        if (a.rfind(L"/record:", 0) == 0) record_path = a.substr(8);
        stay = stay || a == L"/stay";
    }
    record(std::wstring(L"started") + (arguments && *arguments ? L" " : L"") + arguments);
    wchar_t folder[MAX_PATH];
    if (GetCurrentDirectoryW(MAX_PATH, folder)) record(std::wstring(L"folder ") + folder);
    for (int i = 1; i < __argc; ++i)
        if (std::wstring(__wargv[i]) == L"/notoken") refuse_queries();

    WNDCLASSW main_class{};
    main_class.lpfnWndProc = window_proc;
    main_class.hInstance = instance;
    main_class.lpszClassName = L"LinoraOwnerStandIn";
    RegisterClassW(&main_class);
    WNDCLASSW shadow_class{};
    shadow_class.lpfnWndProc = DefWindowProcW;
    shadow_class.hInstance = instance;
    shadow_class.lpszClassName = L"LinoraShadowWindowClass";
    RegisterClassW(&shadow_class);

    HWND window = CreateWindowW(L"LinoraOwnerStandIn", L"Linora", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr,
                                nullptr, instance, nullptr);
    CreateWindowW(L"LinoraShadowWindowClass", L"", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    record(L"hwnd " + std::to_wstring(reinterpret_cast<UINT_PTR>(window)));

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
