// The start dialog (130): runs the update query on a worker thread behind a
// progress bar and ends with the query's end value.
#pragma once

#include <string>

#include "settings.h"
#include "update_dat.h"
#include "worker_dialog.h"

class CStartDlg : public CWorkerDialog {
public:
    explicit CStartDlg(HWND parent);
    std::wstring m_strUrl;
    Setting *m_pSetting = nullptr;
    update_dat *m_pUpdateDat = nullptr;
    // Set when the end value is a failed transfer's result (of the answer or
    // of the bus-data package), not a result of lumet_update.
    bool m_bTransferFailed = false;

    static unsigned __stdcall ThreadProc(void *dialog);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}  // Enter does nothing
    void OnCancel() override;

private:
    int Fetch();
    void Milestone(int position);
};
