/*
 * Lets the user pick which of the offered updates to download. The caller sets m_pUpdateDat before
 * DoModal. OnInitDialog lists each updater ticked, with its answer index as item data, and
 * OnCommand keeps OK enabled only while some box is ticked. OnOK writes the ticks back into
 * m_choice by that index, and the caller reads m_choice after IDOK.
 */
#include "select_dlg.h"

#include "framework/application.h"
#include "resource.h"

CSelectDlg::CSelectDlg(HWND parent) : CDialog(IDD_SELECT, parent) {}

BOOL CSelectDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_list.SubclassDlgItem(IDC_LIST, m_hWnd);
    SetDlgItemTextW(m_hWnd, IDC_NOTHING, LoadStringText(IDS_UP_TO_DATE).c_str());
    const std::vector<update_dat::updater> none;
    // A missing answer is shown in the same way as an empty one.
    const auto &updaters = m_pUpdateDat ? m_pUpdateDat->updaters : none;
    if (updaters.empty()) {
        ShowWindow(GetDlgItem(IDC_NOTHING), SW_SHOW);
        ShowWindow(m_list.m_hWnd, SW_HIDE);
        EnableWindow(GetDlgItem(IDOK), FALSE);
        SetDlgItemTextW(m_hWnd, IDCANCEL, LoadStringText(IDS_CLOSE).c_str());
    } else {
        ShowWindow(GetDlgItem(IDC_NOTHING), SW_HIDE);
        ShowWindow(m_list.m_hWnd, SW_SHOW);
        // m_choice starts as all 1, so it matches the ticks even before OnOK runs.
        m_choice.assign(updaters.size(), 1);
        for (std::size_t i = 0; i < updaters.size(); ++i) {
            int line = m_list.AddString(updaters[i].title);
            m_list.SetCheck(line, 1);
            m_list.SetItemData(line, i);
        }
    }
    int widest = 0;
    for (int i = 0; i < m_list.GetCount(); ++i) {
        int width = m_list.TextWidth(i) + m_list.CheckWidth();
        if (width > widest) widest = width;
    }
    // Uses the widest title plus its check box, and adds a scroll bar's width, so the longest line
    // can be scrolled fully into view.
    m_list.SetHorizontalExtent(widest + GetSystemMetrics(SM_CXVSCROLL));
    BringToTop();
    return TRUE;
}

bool CSelectDlg::OnCommand(int id, int code, HWND) {
    if (id != IDC_LIST || code != CLBN_CHKCHANGE) return false;
    bool any = false;
    for (int i = 0; i < m_list.GetCount() && !any; ++i) any = m_list.GetCheck(i) != 0;
    EnableWindow(GetDlgItem(IDOK), any);
    return true;
}

bool CSelectDlg::OnOtherMessage(UINT message, WPARAM w, LPARAM l, INT_PTR &result) {
    if ((message == WM_MEASUREITEM || message == WM_DRAWITEM) && m_list.m_hWnd && m_list.OnOwnerMessage(message, w, l)) {
        result = TRUE;
        return true;
    }
    return false;
}

void CSelectDlg::OnOK() {
    // Enter reaches here too: with nothing ticked or offered there is nothing to start.
    if (!IsWindowEnabled(GetDlgItem(IDOK))) return;
    for (int i = 0; i < m_list.GetCount(); ++i) {
        std::size_t index = m_list.GetItemData(i);
        // Item data that falls outside m_choice is skipped.
        if (index < m_choice.size()) m_choice[index] = m_list.GetCheck(i) ? 1 : 0;
    }
    CDialog::OnOK();
}
