// What the start and download dialogs share: a worker thread started with
// the dialog, whose handle the worker clears just before it ends, and an end
// that waits for the worker so the dialog never goes while it is in use.
#pragma once

#include <windows.h>

#include "framework/dialog.h"

class CWorkerDialog : public CDialog {
public:
    using CDialog::CDialog;
    ~CWorkerDialog() override;
    HANDLE m_hThread = nullptr;  // set when the worker starts, cleared by the worker

protected:
    // Starts ThreadProc on its own thread with this dialog as argument.
    bool StartWorker(unsigned(__stdcall *thread_proc)(void *));
    // The worker's last touch of the dialog, after its final post.
    void WorkerDone() { m_hThread = nullptr; }
    // Waits for the worker when it still runs, then ends with `result`.
    void EndAfterWorker(INT_PTR result);

private:
    HANDLE thread_ = nullptr;  // our own handle of the thread, closed with the dialog
};
