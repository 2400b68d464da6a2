/*
 * Starts the update client through the shell and runs the launcher dialog, which sets up its text,
 * icon and shields, then turns buttons and a double-click on the icon into end codes. The dialog
 * ends with kLauncherStart, kLauncherClosed or kLauncherRescue, and its caller acts on that code.
 * Only the settings button starts the client from inside the dialog, passing the dialog as owner,
 * and the dialog stays open afterwards.
 */
#include "launcher.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include "client_command.h"
#include "resource.h"

bool RunUpdateClient(HWND owner, bool rescue, bool setup) {
    std::string parameters = ClientParameters(owner, rescue, setup);
    // No start folder: the client runs in ours, where its relative paths point.
    HINSTANCE result = ShellExecuteA(owner, "open", "QUILLON.EXE", parameters.c_str(), nullptr, SW_SHOW);
    // ShellExecute returns a value above 32 on success and 32 or less as an error, so a missing
    // QUILLON.EXE gives false here.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

namespace {

void CentreOnDesktop(HWND dialog) {
    RECT own, desktop;
    GetWindowRect(dialog, &own);
    GetWindowRect(GetDesktopWindow(), &desktop);
    // Example: a 1920-wide desktop at left 0 and a 300-wide dialog give x = 0 + (1920 - 300) / 2 =
    // 810.
    int x = desktop.left + ((desktop.right - desktop.left) - (own.right - own.left)) / 2;
    int y = desktop.top + ((desktop.bottom - desktop.top) - (own.bottom - own.top)) / 2;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void InitLauncherDialog(HWND dialog, LPARAM parameter) {
    CentreOnDesktop(dialog);
    SendDlgItemMessageA(dialog, IDC_INFO_ICON, STM_SETICON,
                        reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_INFORMATION)), 0);
    char text[512] = "";
    // The dialog parameter picks the explanation: 0 loads string 1 (IDS_UPDATE), 1 loads string 2
    // (IDS_INSTALL).
    LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(parameter) + 1, text, sizeof text);
    SetDlgItemTextA(dialog, IDC_MESSAGE, text);
    // Both start the client, which asks for administrator rights.
    SendDlgItemMessageA(dialog, IDOK, BCM_SETSHIELD, 0, TRUE);
    SendDlgItemMessageA(dialog, IDC_SETUP, BCM_SETSHIELD, 0, TRUE);
}

// A double-click on the icon: the static control passes clicks through to us.
bool ClickOnIcon(HWND dialog, LPARAM lParam) {
    RECT icon;
    if (!GetWindowRect(GetDlgItem(dialog, IDC_INFO_ICON), &icon)) return false;
    // Both corners go from screen to dialog client coordinates, the ones a WM_LBUTTONDBLCLK lParam
    // carries.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&icon), 2);
    POINT click = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    return PointWithin(icon, click);
}

}  // namespace

INT_PTR CALLBACK LauncherDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitLauncherDialog(dialog, lParam);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            EndDialog(dialog, kLauncherStart);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, kLauncherClosed);
            return TRUE;
        case IDC_SETUP:
            // The client returns to this dialog, which stays open.
            RunUpdateClient(dialog, false, true);
            return TRUE;
        }
        break;
    case WM_CLOSE:
        EndDialog(dialog, kLauncherClosed);
        return TRUE;
    case WM_LBUTTONDBLCLK:
        if (ClickOnIcon(dialog, lParam)) EndDialog(dialog, kLauncherRescue);
        return TRUE;
    }
    return FALSE;
}
