/*
 * Keeps one current application pointer, which the constructor sets and only that same instance
 * clears. Run calls InitInstance before any message loop, and string-table text feeds message
 * boxes titled with the application's name.
 */
#include "application.h"

CWinApp *CWinApp::current_ = nullptr;

CWinApp::CWinApp() { current_ = this; }

CWinApp::~CWinApp() {
    if (current_ == this) current_ = nullptr;
}

int CWinApp::Run() {
    if (!InitInstance()) return 0;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The loop ends on WM_QUIT, whose wParam becomes the exit code.
    return static_cast<int>(msg.wParam);
}

std::wstring LoadStringText(UINT id) {
    const wchar_t *text = nullptr;
    // With a zero buffer size the call hands out the resource's own text.
    int n = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 && text ? std::wstring(text, static_cast<std::size_t>(n)) : std::wstring();
}

int AppMessageBox(HWND owner, const std::wstring &text, UINT type) {
    // With no application object the box gets an empty title.
    const wchar_t *title = CWinApp::Current() ? CWinApp::Current()->m_strAppName.c_str() : L"";
    return MessageBoxW(owner, text.c_str(), title, type);
}

int AppMessageBox(HWND owner, UINT text_id, UINT type) { return AppMessageBox(owner, LoadStringText(text_id), type); }
