// The client's command line: options after "/" or "-", compared without
// regard to case; value options as word, colon, value.
#pragma once

#include <windows.h>

#include <string>

#include "framework/command_line.h"

class CMyCommandLineInfo : public CCommandLineInfo {
public:
    void ParseParam(const wchar_t *param, BOOL flag, BOOL last) override;

    std::wstring m_strIniFile;
    std::wstring m_strLogFile;
    std::wstring m_strOptions;  // restart options: " /" and the text per "opt:"
    std::wstring m_strTitle;
    HWND m_hOwner = nullptr;    // as given; the application drops a value that is no window
    bool m_bU3 = false;
    bool m_bModeless = false;
    bool m_bForce = false;
    int mode = 0;               // 0 update, 1 bus, 2 busreinst, 3 check, 4 rescue, 5 setup
    bool m_bErase = false;
};

// "0x"/"0X" and hex digits, else decimal digits; read up to the first
// character that is no digit of the base.
ULONG_PTR ParseOwnerValue(const std::wstring &text);
