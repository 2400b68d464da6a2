// The communication settings dialog (129): proxy mode, address and port,
// and the keeping of downloaded update files.
#pragma once

#include <string>

#include "framework/dialog.h"

class CSetupDlg : public CDialog {
public:
    explicit CSetupDlg(HWND parent);
    std::wstring m_strAddress;
    int m_bSaveFiles = 0;
    std::wstring m_strSaveFolder;
    int m_nProxyType = 0;
    int m_nPort = 0;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange &dx) override;
    void OnOK() override;
    bool OnCommand(int id, int code, HWND control) override;

private:
    void ApplyEnabling();
};
