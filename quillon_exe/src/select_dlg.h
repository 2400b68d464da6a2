// The selection dialog (131): the answer's update programs with check boxes,
// all ticked; or message 401 when nothing is offered.
#pragma once

#include <vector>

#include "framework/dialog.h"
#include "update_dat.h"

class CSelectDlg : public CDialog {
public:
    explicit CSelectDlg(HWND parent);
    update_dat *m_pUpdateDat = nullptr;
    std::vector<int> m_choice;  // per updater, in answer order: 1 to be downloaded
    CCheckListBox m_list;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnOtherMessage(UINT message, WPARAM w, LPARAM l, INT_PTR &result) override;
};
