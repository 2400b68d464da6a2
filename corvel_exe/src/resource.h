// Resource ids of Corvel.exe.
#pragma once

#define IDD_LAUNCHER 101

// The explanation: string 1 when the product is installed, 2 when it is not.
#define IDS_UPDATE 1
#define IDS_INSTALL 2

#define IDC_MESSAGE 1000
#define IDC_INFO_ICON 1001
#define IDC_SETUP 1002
