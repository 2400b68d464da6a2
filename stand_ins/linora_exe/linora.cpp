// Stand-in for the route planner, LINORA.EXE, in the demo product folder.
// It owns a hidden window of class "LinoraShadowWindowClass" (the installer
// waits for its process), passes its main window to the update client as
// owner, closes itself on WM_USER+99 (the client's close request) and can be
// started again by the client. It appends to LINORA.RECORD beside itself, in
// UTF-8: "started <arguments>", "hwnd <decimal handle>", "client <its
// parameters>", one line per message 0x0421 or WM_USER+99, "closing".
//   LINORA.EXE            the window, with buttons for the client's modes
//   LINORA.EXE /update    also starts the update session at once
//   LINORA.EXE /check     also starts the background check at once
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

const UINT check_result = 0x0421;
const UINT close_request = WM_USER + 99;
const int kUpdateButton = 101;
const int kCheckButton = 102;
std::wstring own_folder;

void record(const std::wstring &line) {
    std::wstring text = line + L"\r\n";
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    FILE *f = _wfopen((own_folder + L"LINORA.RECORD").c_str(), L"ab");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The update client beside us, with our window as owner, as the planner starts it.
void start_client(HWND window, const wchar_t *mode) {
    wchar_t parameters[256];
    std::swprintf(parameters, 256, L"/INI:.\\VESTRA.INI /LOG:.\\QUILLON.LOG /OWNER:0x%x /TITLE:Linora%ls",
                  static_cast<unsigned>(reinterpret_cast<UINT_PTR>(window)), mode);
    record(std::wstring(L"client ") + parameters);
    ShellExecuteW(window, L"open", (own_folder + L"QUILLON.EXE").c_str(), parameters, own_folder.c_str(), SW_SHOWNORMAL);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(w) == kUpdateButton) start_client(window, L"");
        if (LOWORD(w) == kCheckButton) start_client(window, L" /CHECK /FORCE");
        return 0;
    case check_result:
    case close_request: {
        wchar_t line[96];
        std::swprintf(line, 96, L"message 0x%04x wParam=%d lParam=%d", message, static_cast<int>(w), static_cast<int>(l));
        record(line);
        if (message == close_request) DestroyWindow(window);
        return 0;
    }
    case WM_DESTROY:
        record(L"closing");
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR arguments, int show) {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    own_folder.assign(path, n);
    own_folder.resize(own_folder.find_last_of(L'\\') + 1);
    record(std::wstring(L"started") + (arguments && *arguments ? L" " : L"") + arguments);

    WNDCLASSW main_class{};
    main_class.lpfnWndProc = window_proc;
    main_class.hInstance = instance;
    main_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    main_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    main_class.lpszClassName = L"LinoraDemoMainWindow";
    RegisterClassW(&main_class);
    WNDCLASSW shadow_class{};
    shadow_class.lpfnWndProc = DefWindowProcW;
    shadow_class.hInstance = instance;
    shadow_class.lpszClassName = L"LinoraShadowWindowClass";
    RegisterClassW(&shadow_class);

    HWND window = CreateWindowW(L"LinoraDemoMainWindow", L"Linora", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                CW_USEDEFAULT, CW_USEDEFAULT, 360, 160, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    CreateWindowW(L"LinoraShadowWindowClass", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    CreateWindowW(L"BUTTON", L"アップデート", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 30, 140, 32, window,
                  reinterpret_cast<HMENU>(kUpdateButton), instance, nullptr);
    CreateWindowW(L"BUTTON", L"更新の確認", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 180, 30, 140, 32, window,
                  reinterpret_cast<HMENU>(kCheckButton), instance, nullptr);
    ShowWindow(window, show);
    record(L"hwnd " + std::to_wstring(reinterpret_cast<UINT_PTR>(window)));

    for (int i = 1; i < __argc; ++i) {
        if (_wcsicmp(__wargv[i], L"/update") == 0) start_client(window, L"");
        if (_wcsicmp(__wargv[i], L"/check") == 0) start_client(window, L" /CHECK /FORCE");
    }

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
