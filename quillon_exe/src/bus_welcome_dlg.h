// The welcome of the route-bus add/remove run, with its "do not show again" box.
#pragma once

#include "framework/dialog.h"
#include "resource.h"

class CBusWelcomeDlg : public CDialog {
public:
    explicit CBusWelcomeDlg(HWND parent) : CDialog(IDD_BUS_WELCOME, parent) {}
    int m_bDontShow = 0;

protected:
    void DoDataExchange(CDataExchange &dx) override { DDX_Check(dx, IDC_DONT_SHOW, m_bDontShow); }
};
