// Corvel.exe: asks once, then starts the update client (QUILLON.EXE) beside
// it and ends. A missing LINORA.EXE turns the run into a rescue.
#include <windows.h>
#include <commctrl.h>
#include <shlwapi.h>

#include "client_command.h"
#include "launcher.h"
#include "resource.h"

namespace {

bool ProductInstalled(const char *folder) {
    char path[MAX_PATH];
    if (!PathCombineA(path, folder, "LINORA.EXE")) return false;
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX classes = {sizeof classes, 0xFF};
    InitCommonControlsEx(&classes);

    // Our own folder becomes the current one: the client's relative paths and
    // the shell's search for QUILLON.EXE start there.
    char folder[MAX_PATH] = "";
    DWORD n = GetModuleFileNameA(nullptr, folder, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        PathRemoveFileSpecA(folder);
        SetCurrentDirectoryA(folder);
    }
    bool installed = ProductInstalled(folder);

    INT_PTR end = DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_LAUNCHER), nullptr, LauncherDialogProc, installed ? 0 : 1);
    if (end != kLauncherStart && end != kLauncherRescue) return kExitNotStarted;
    bool rescue = end == kLauncherRescue || !installed;
    return RunUpdateClient(nullptr, rescue, false) ? kExitStarted : kExitStartFailed;
}
