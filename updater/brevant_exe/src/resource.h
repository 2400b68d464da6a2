#pragma once

#define IDD_PROGRESS 101
#define IDC_SOURCE 1000
#define IDC_DESTINATION 1001
#define IDC_PROGRESS 1002
#define WM_PROGRESS (WM_USER + 1) /* wParam 0 source text, 1 destination text, 2 one step */
