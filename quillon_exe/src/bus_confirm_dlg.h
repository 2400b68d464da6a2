// The confirmation of a route-bus choice: the companies to add and to
// remove, each list grouped by prefecture in order of first appearance.
// OK goes on; "戻る" (Cancel) goes back to the choice.
#pragma once

#include <vector>

#include "framework/dialog.h"
#include "resource.h"

class CBusConfirmDlg : public CDialog {
public:
    explicit CBusConfirmDlg(HWND parent) : CDialog(IDD_BUS_CONFIRM, parent) {}
    const std::vector<int> *m_pToAdd = nullptr;
    const std::vector<int> *m_pToRemove = nullptr;

protected:
    BOOL OnInitDialog() override;
};
