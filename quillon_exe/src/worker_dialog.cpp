/*
 * Runs a dialog's worker thread and keeps the dialog alive until the worker ends. StartWorker
 * records both handles before the thread runs, and EndAfterWorker and the destructor wait on the
 * private one. A three-state atomic lets only one of the user's cancel and the worker's close win.
 */
#include "worker_dialog.h"

#include <process.h>

CWorkerDialog::~CWorkerDialog() {
    if (thread_) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
}

bool CWorkerDialog::StartWorker(unsigned(__stdcall *thread_proc)(void *)) {
    // Suspended, so the handle is stored before the worker can clear it.
    uintptr_t h = _beginthreadex(nullptr, 0, thread_proc, this, CREATE_SUSPENDED, nullptr);
    if (!h) return false;
    thread_ = reinterpret_cast<HANDLE>(h);
    m_hThread = thread_;
    ResumeThread(thread_);
    return true;
}

void CWorkerDialog::EndAfterWorker(INT_PTR result) {
    if (m_hThread && thread_) WaitForSingleObject(thread_, INFINITE);
    EndDialog(result);
}

bool CWorkerDialog::ConfirmCancel() {
    int expected = cancel_open;
    // A failed exchange leaves the current state in expected, so a second cancel still returns
    // true, while a cancel after the close returns false.
    return cancel_.compare_exchange_strong(expected, cancel_given) || expected == cancel_given;
}

bool CWorkerDialog::CloseCancel() {
    int expected = cancel_open;
    return cancel_.compare_exchange_strong(expected, cancel_closed) || expected == cancel_closed;
}
