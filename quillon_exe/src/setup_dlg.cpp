/*
 * Runs the communication settings dialog. The caller fills the public members, and OnInitDialog
 * puts them into the controls. Clicks change the proxy mode and the enabling, and OnOK reads the
 * port before the base class ends the dialog. Address, save-files box and folder go through
 * DoDataExchange, while the proxy type and the port are handled by hand.
 */
#include "setup_dlg.h"

#include <shellapi.h>

#include "framework/application.h"
#include "resource.h"
#include "session_rules.h"

namespace {
// The room of the transfer's proxy record.
const int address_room = 255;
}

CSetupDlg::CSetupDlg(HWND parent) : CDialog(IDD_SETUP, parent) {}

void CSetupDlg::DoDataExchange(CDataExchange &dx) {
    DDX_Text(dx, IDC_ADDRESS, m_strAddress);
    DDX_Check(dx, IDC_SAVE_FILES, m_bSaveFiles);
    DDX_Text(dx, IDC_SAVE_FOLDER, m_strSaveFolder);
}

BOOL CSetupDlg::OnInitDialog() {
    // Cut before CDialog::OnInitDialog fills the field, so the text shown fits the limit set just
    // below.
    if (m_strAddress.size() > static_cast<std::size_t>(address_room)) m_strAddress.resize(address_room);
    SendDlgItemMessageW(m_hWnd, IDC_ADDRESS, EM_LIMITTEXT, address_room, 0);
    CDialog::OnInitDialog();
    // An out-of-range type falls back to no proxy, as the radio button is chosen as IDC_NO_PROXY +
    // type.
    if (m_nProxyType < 0 || m_nProxyType > 2) m_nProxyType = 0;
    CheckRadioButton(m_hWnd, IDC_NO_PROXY, IDC_MANUAL_PROXY, IDC_NO_PROXY + m_nProxyType);
    SetDlgItemInt(m_hWnd, IDC_PORT, static_cast<UINT>(m_nPort), TRUE);
    ApplyEnabling();
    return TRUE;
}

void CSetupDlg::ApplyEnabling() {
    SetupEnabling e = SetupEnablingFor(m_nProxyType, m_bSaveFiles);
    EnableWindow(GetDlgItem(IDC_OPEN_SETTINGS), e.open_settings);
    for (int id : {IDC_ADDRESS, IDC_PORT, IDC_ADDRESS_LABEL, IDC_PORT_LABEL}) EnableWindow(GetDlgItem(id), e.address_port);
    for (int id : {IDC_SAVE_FOLDER, IDC_BROWSE, IDC_SAVE_FOLDER_LABEL}) EnableWindow(GetDlgItem(id), e.save_folder);
}

bool CSetupDlg::OnCommand(int id, int code, HWND) {
    if (code != BN_CLICKED) return false;
    switch (id) {
    case IDC_NO_PROXY:
    case IDC_SYSTEM_PROXY:
    case IDC_MANUAL_PROXY:
        // The three radio ids are consecutive from IDC_NO_PROXY, giving types 0, 1 and 2.
        m_nProxyType = id - IDC_NO_PROXY;
        ApplyEnabling();
        return true;
    case IDC_OPEN_SETTINGS:
        // Asynchronous: the dialog stays open and does not wait.
        ShellExecuteW(m_hWnd, L"open", L"ms-settings:network-proxy", nullptr, nullptr, SW_SHOWNORMAL);
        return true;
    case IDC_SAVE_FILES:
        // Reads the check box into m_bSaveFiles, which ApplyEnabling needs; the address and folder
        // fields are read along with it.
        UpdateData(true);
        ApplyEnabling();
        return true;
    case IDC_BROWSE: {
        // The typed folder is where browsing starts; the field changes only when the user picks a
        // folder.
        wchar_t typed[MAX_PATH * 2] = L"";
        GetDlgItemTextW(m_hWnd, IDC_SAVE_FOLDER, typed, MAX_PATH * 2);
        std::wstring chosen;
        if (BrowseForFolder(m_hWnd, typed, chosen)) SetDlgItemTextW(m_hWnd, IDC_SAVE_FOLDER, chosen.c_str());
        return true;
    }
    default:
        return false;
    }
}

void CSetupDlg::OnOK() {
    // The port counts only for the manual proxy; otherwise its field is
    // disabled and the user could not mend what a refusal points at.
    if (m_nProxyType == 2) {
        if (!ReadNumberField(m_hWnd, IDC_PORT, 0, 65535, LoadStringText(IDS_PORT_RANGE), m_nPort)) return;
    } else {
        BOOL read = FALSE;
        int port = static_cast<int>(GetDlgItemInt(m_hWnd, IDC_PORT, &read, TRUE));
        // For the other types a port that does not read as a number becomes 0, with no message.
        m_nPort = read ? port : 0;
    }
    CDialog::OnOK();
}
