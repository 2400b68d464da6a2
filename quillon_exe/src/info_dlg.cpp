/*
 * Sets up the information dialog: the base step fills the message and the check box from the
 * members, then the icon is set, a dialog without Cancel hides it and centres OK, and the window
 * comes forward.
 */
#include "info_dlg.h"

#include "resource.h"

CInfoDlg::CInfoDlg(int with_cancel, HWND parent) : CDialog(IDD_INFO, parent), m_bCancel(with_cancel) {}

void CInfoDlg::DoDataExchange(CDataExchange &dx) {
    DDX_Text(dx, IDC_MESSAGE, m_strMessage);
    DDX_Check(dx, IDC_DONT_SHOW, m_bDontShow);
}

BOOL CInfoDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SendDlgItemMessageW(m_hWnd, IDC_INFO_ICON, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_INFORMATION)), 0);
    if (!m_bCancel) {
        ShowWindow(GetDlgItem(IDCANCEL), SW_HIDE);
        // The single OK moves to the middle; its height and row stay.
        HWND ok = GetDlgItem(IDOK);
        RECT client, button;
        GetClientRect(m_hWnd, &client);
        GetWindowRect(ok, &button);
        // Converts screen to dialog client coordinates for SetWindowPos; for example, a client 300
        // wide and a button 80 wide give left 110.
        MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT *>(&button), 2);
        int width = button.right - button.left;
        SetWindowPos(ok, nullptr, (client.right - width) / 2, button.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    SetForegroundWindow(m_hWnd);
    return TRUE;
}
