// The information dialog (133): one message with the information icon, OK,
// optionally Cancel, and a box "do not show this again".
#pragma once

#include <string>

#include "framework/dialog.h"

class CInfoDlg : public CDialog {
public:
    CInfoDlg(int with_cancel, HWND parent);
    std::wstring m_strMessage;
    int m_bDontShow = 0;
    int m_bCancel;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange &dx) override;
};
