// The launcher's window side: the client start and the dialog procedure.
#pragma once

#include <windows.h>

// Starts QUILLON.EXE from the current folder through the shell, without
// waiting; true when the shell reports success.
bool RunUpdateClient(HWND owner, bool rescue, bool setup);

// Dialog 101; its parameter is 0 when the product is installed, 1 when not.
INT_PTR CALLBACK LauncherDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
