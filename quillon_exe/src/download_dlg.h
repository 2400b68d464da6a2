// The download dialog (132): its worker fetches every file of the chosen
// updaters, checks them, reports them to the counter, asks the owner to
// close and runs each update program hidden; the dialog shows what it posts.
#pragma once

#include <string>
#include <vector>

#include "settings.h"
#include "update_dat.h"
#include "worker_dialog.h"

class CDownloadDlg : public CWorkerDialog {
public:
    explicit CDownloadDlg(HWND parent);
    Setting *m_pSetting = nullptr;
    std::wstring m_strTitle;
    std::wstring m_strCounterUrl;
    std::vector<update_dat::updater *> m_updaters;
    std::vector<std::wstring> m_programs;  // every program started or tried, in run order
    HWND m_hOwnerWnd = nullptr;            // the owner program when the dialog has no parent
    bool m_bHttpsOnly = false;             // the answer came over HTTPS: no file over plain HTTP

    static unsigned __stdcall ThreadProc(void *dialog);
    static bool CheckSize(const std::wstring &path, std::uint32_t expected);
    // True when the file's SHA-256 is `expected` (lower-case hex).
    static bool CheckHash(const std::wstring &path, const std::wstring &expected);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}  // Enter does nothing
    void OnCancel() override;

private:
    void Status(const std::wstring &text, bool error = false);
    void Overall(int percent);
    void Finish(INT_PTR result);
    // The end of a cancelled download: its status, then Cancel.
    INT_PTR Cancelled();
    INT_PTR Work();
    // Exit code of the program, -2 when it could not be started.
    DWORD RunProgram(const std::wstring &program, const std::wstring &install_folder, const std::wstring &title);
    void KeepCopy(const std::wstring &program, const std::wstring &install_folder);
};
