// The small part of a dialog application framework that the client needs:
// an application object whose instance initialisation does all the work,
// the profile file, strings from the string table, and message boxes
// titled with the application name.
#pragma once

#include <windows.h>

#include <string>

#include "profile.h"

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp &) = delete;
    CWinApp &operator=(const CWinApp &) = delete;

    // Returns whether to enter a message loop; the client always says no.
    virtual BOOL InitInstance() = 0;
    int Run();  // InitInstance, then the loop when asked for

    // Title of every message box.
    std::wstring m_strAppName;
    // Where GetProfile.../WriteProfile... go: the "ini:" file.
    CProfile m_profile;

    static CWinApp *Current() { return current_; }

private:
    static CWinApp *current_;
};

// A text of the string table ("" when there is none).
std::wstring LoadStringText(UINT id);

// A message box owned by `owner` (or none) and titled with the application name.
int AppMessageBox(HWND owner, const std::wstring &text, UINT type);
int AppMessageBox(HWND owner, UINT text_id, UINT type);
