// The download dialog (132): its worker fetches every file of the chosen
// updaters, checks them, reports them to the counter, asks the owner to
// close and runs each update program hidden; the dialog shows what it posts.
#pragma once

#include <string>
#include <vector>

#include "held_file.h"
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
    // Size, hash and publisher's signature of a fetched file, through the
    // handle left open in `held`: 1 passed; 0 failed, its status shown; -1
    // the user cancelled while its signature came.
    int CheckFetched(const std::wstring &title, const std::wstring &url, const std::wstring &path,
                     const update_dat::file &file, CHeldFile &held);
    // Exit code of the program, -2 when it could not be started.
    DWORD RunProgram(const std::wstring &program, const std::wstring &install_folder, const std::wstring &title);
    void KeepCopy(const std::wstring &program, const std::wstring &install_folder);
};
