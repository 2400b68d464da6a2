#include "start_dlg.h"

#include <commctrl.h>

#include "quillon_app.h"
#include "resource.h"
#include "session_rules.h"
#include "text_convert.h"
#include "lumet.h"
#include "pinned_keys.h"
#include "signed_download.h"

namespace {
const wchar_t *const origin = L"CStartDlg::ThreadProc";
}

CStartDlg::CStartDlg(HWND parent) : CWorkerDialog(IDD_START, parent) {
    OnMessage(WM_USER + 1, [this](WPARAM w, LPARAM l) -> LRESULT {
        if (w == 3) {
            SendDlgItemMessageW(m_hWnd, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(l), 0);
        } else if (w == 100) {
            SendDlgItemMessageW(m_hWnd, IDC_PROGRESS, PBM_SETPOS, 100, 0);
            EndAfterWorker(static_cast<INT_PTR>(l));
        }
        return 0;
    });
}

BOOL CStartDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND bar = GetDlgItem(IDC_PROGRESS);
    SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendMessageW(bar, PBM_SETPOS, 0, 0);
    SendMessageW(bar, PBM_SETSTEP, 1, 0);
    StartWorker(ThreadProc);
    BringToTop();
    return TRUE;
}

void CStartDlg::OnCancel() {
    // No question: the running transfer stops at its next callback, and one
    // not yet begun is not begun.
    ConfirmCancel();
    TheApp().m_cancel = 0;
}

void CStartDlg::Milestone(int position) { PostMessageW(m_hWnd, WM_USER + 1, 3, position); }

int CStartDlg::Fetch() {
    CQuillonApp &app = TheApp();
    const std::wstring answer = app.m_workDir + L"\\update.dat";
    if (CancelConfirmed()) return -1;
    int r = app.Download(m_strUrl, answer, *m_pSetting, nullptr, WM_USER + 1, answer_size_limit);
    if (r != 0) {
        m_bTransferFailed = r != -1;
        return r;
    }
    Milestone(20);
    int loaded = m_pUpdateDat->load(answer);
    if (loaded != 0) {
        app.Log(origin, L"\"%s\" could not be read. [%d]", answer.c_str(), loaded);
        return loaded - 200;
    }
    m_pUpdateDat->over_https = IsHttpsUrl(m_strUrl);
    Milestone(40);
    if (m_pUpdateDat->bus_url.empty()) return 0;
    if (m_pUpdateDat->over_https && !IsHttpsUrl(m_pUpdateDat->bus_url)) {
        // Nothing an answer over HTTPS names comes over an open line.
        app.Log(origin, L"Refused after an answer over HTTPS: %s", m_pUpdateDat->bus_url.c_str());
        m_bTransferFailed = true;
        return 2;
    }
    std::wstring name = FileNameFromUrl(m_pUpdateDat->bus_url);
    if (name.empty()) {
        // A name that could reach outside the working folder is not used.
        app.Log(origin, L"File name refused: %s", m_pUpdateDat->bus_url.c_str());
        m_bTransferFailed = true;
        return 2;
    }
    const std::wstring package = app.NewDownloadPath(name);
    if (package.empty()) {
        m_bTransferFailed = true;
        return 1;
    }
    // The library opens the package by its ANSI path: one the code page
    // cannot spell exactly would name another file than the one checked.
    std::string package_ansi;
    if (!ToAnsiExactly(package, package_ansi)) {
        app.Log(origin, L"\"%s\" cannot be passed in the ANSI code page: refused.", package.c_str());
        m_bTransferFailed = true;
        return 2;
    }
    // An Escape while the answer was read: the package is not fetched.
    if (CancelConfirmed()) return -1;
    r = app.Download(m_pUpdateDat->bus_url, package, *m_pSetting, nullptr, WM_USER + 1);
    if (r != 0) {
        m_bTransferFailed = r != -1;
        return r;
    }
    // The package reaches the library only as signed, and held so until it has read it.
    CHeldFile held;
    if (SignaturesWanted()) {
        file_check check = CheckHeldFile(held, package, {});
        if (check.verdict == file_verdict::unreadable) {
            app.Log(origin, L"\"%s\" cannot be read. (%lu)", package.c_str(), check.error);
            m_bTransferFailed = true;
            return 2;
        }
        std::string signature;
        bool have = false;
        if (FetchSignature(m_pUpdateDat->bus_url, package, *m_pSetting, nullptr, WM_USER + 1, signature, have) == -1 ||
            CancelConfirmed())
            return -1;
        JudgeHeldFile(held, check, PinnedKeys(), have ? &signature : nullptr);
        LogSignature(origin, package, check);
        if (check.verdict != file_verdict::ok) {
            m_bTransferFailed = true;
            return 2;
        }
    }
    Milestone(60);
    app.Log(origin, L"lumet_update() calling.");
    int updated = lumet_update(package_ansi.c_str());
    held.Close();
    app.Log(origin, L"lumet_update() %s. [%d]", updated == 0 ? L"succeeded" : L"failed", updated);
    Milestone(80);
    return updated < 0 ? -201 : updated;
}

unsigned __stdcall CStartDlg::ThreadProc(void *p) {
    auto *self = static_cast<CStartDlg *>(p);
    int end = self->Fetch();
    PostMessageW(self->m_hWnd, WM_USER + 1, 100, end);
    self->WorkerDone();
    return 0;
}
