// What the start and download dialogs share: a worker thread started with
// the dialog, whose handle the worker clears just before it ends, an end
// that waits for the worker so the dialog never goes while it is in use, and
// the user's cancel kept for the worker.
#pragma once

#include <windows.h>

#include <atomic>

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

    // The application's cancel flag is set back to 1 by every transfer that
    // starts, so a cancel given between two transfers would be lost there;
    // the dialog keeps it for its worker as well.
    // User-interface thread, on the user's cancel: true when it is taken (the
    // caller then stops the running transfer), false when the worker had
    // already passed the point after which nothing can be cancelled.
    bool ConfirmCancel();
    // Worker: whether the user has cancelled.
    bool CancelConfirmed() const { return cancel_.load() == cancel_given; }
    // Worker: from here on no cancel is taken; false when one came first.
    bool CloseCancel();

private:
    HANDLE thread_ = nullptr;  // our own handle of the thread, closed with the dialog
    enum { cancel_open, cancel_given, cancel_closed };
    std::atomic<int> cancel_{cancel_open};
};
