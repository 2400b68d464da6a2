/*
 * Runs the download dialog. A worker thread started from OnInitDialog does all the work in Work
 * and reaches the window only through posted messages: WM_USER + 1 for the per-file bar and the
 * end, WM_USER + 2 for the overall bar and the status text. Work downloads and checks every file
 * of each chosen updater and keeps an updater's files only if all of them pass. It then sends the
 * counter report, asks the owner to close and runs each kept program in turn, copying one that
 * fails into the install folder. A cancel is taken until CloseCancel; after that the button is
 * disabled.
 */
#include "download_dlg.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <cwchar>
#include <utility>

#include "client_log.h"
#include "file_replace.h"
#include "held_file.h"
#include "pinned_keys.h"
#include "quillon_app.h"
#include "resource.h"
#include "session_rules.h"
#include "signed_download.h"

namespace {

const wchar_t *const origin = L"CDownloadDlg::ThreadProc";

// Formats a string resource with the arguments that follow, so the resource text must fit them as
// a printf format.
std::wstring format_id(UINT id, ...) {
    va_list args;
    va_start(args, id);
    std::wstring text = FormatTextV(LoadStringText(id).c_str(), args);
    va_end(args);
    return text;
}

}  // namespace

CDownloadDlg::CDownloadDlg(HWND parent) : CWorkerDialog(IDD_DOWNLOAD, parent) {
    // Per-file progress, posted during transfers and by Finish. Code 0 resets the bar, 3 sets the
    // percent (negative means unknown), 4 fills the bar, and 100 hands the worker's result to
    // EndAfterWorker.
    OnMessage(WM_USER + 1, [this](WPARAM w, LPARAM l) -> LRESULT {
        switch (w) {
        case 0: SendDlgItemMessageW(m_hWnd, IDC_PROGRESS, PBM_SETPOS, 0, 0); break;
        case 3:
            if (static_cast<int>(l) < 0) {
                SetDlgItemTextW(m_hWnd, IDC_PERCENT, L"???%");
            } else {
                SendDlgItemMessageW(m_hWnd, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(l), 0);
                SetDlgItemTextW(m_hWnd, IDC_PERCENT, FormatText(L"%d%%", static_cast<int>(l)).c_str());
            }
            break;
        case 4: SendDlgItemMessageW(m_hWnd, IDC_PROGRESS, PBM_SETPOS, 100, 0); break;
        case 100: EndAfterWorker(static_cast<INT_PTR>(l)); break;
        default: break;
        }
        return 0;
    });
    OnMessage(WM_USER + 2, [this](WPARAM w, LPARAM l) -> LRESULT {
        // A negative percent leaves the overall bar as it is, so Status can post text alone.
        int percent = static_cast<int>(w);
        if (percent >= 0) {
            SendDlgItemMessageW(m_hWnd, IDC_TOTAL_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
            SetDlgItemTextW(m_hWnd, IDC_TOTAL_PERCENT, FormatText(LoadStringText(IDS_PERCENT).c_str(), percent).c_str());
        }
        if (l) {
            // A heap copy of the worker's: ours to free.
            wchar_t *text = reinterpret_cast<wchar_t *>(l);
            SetDlgItemTextW(m_hWnd, IDC_MESSAGE, text);
            delete[] text;
        }
        return 0;
    });
}

BOOL CDownloadDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    for (int id : {IDC_PROGRESS, IDC_TOTAL_PROGRESS}) {
        SendDlgItemMessageW(m_hWnd, id, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        SendDlgItemMessageW(m_hWnd, id, PBM_SETPOS, 0, 0);
        SendDlgItemMessageW(m_hWnd, id, PBM_SETSTEP, 1, 0);
    }
    StartWorker(ThreadProc);
    return TRUE;
}

void CDownloadDlg::OnCancel() {
    // The cancel button, Escape and the close box; disabled once the programs run.
    if (!IsWindowEnabled(GetDlgItem(IDCANCEL))) return;
    // A No leaves the run going unchanged.
    if (AppMessageBox(m_hWnd, IDS_ASK_CANCEL, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // The question may have been open while the worker went on to the programs.
    if (ConfirmCancel())
        TheApp().m_cancel = 0;
    else
        TheApp().Log(L"CDownloadDlg::OnCancel", L"Cancel came after the downloads; the updates are applied.");
}

void CDownloadDlg::Status(const std::wstring &text, bool error) {
    wchar_t *copy = new wchar_t[text.size() + 1];
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    // A failed post never reaches the handler, so the copy is freed here. Otherwise the handler
    // frees it.
    if (!PostMessageW(m_hWnd, WM_USER + 2, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(copy))) delete[] copy;
    // Pauses the worker thread, not the window, so an error stays readable for two seconds before
    // the work goes on.
    if (error) Sleep(2000);
}

void CDownloadDlg::Overall(int percent) { PostMessageW(m_hWnd, WM_USER + 2, static_cast<WPARAM>(percent), 0); }

INT_PTR CDownloadDlg::Cancelled() {
    Status(LoadStringText(IDS_STATUS_CANCELLING), true);
    return IDCANCEL;
}

// Posted rather than sent, so the window ends the dialog on its own thread.
void CDownloadDlg::Finish(INT_PTR result) { PostMessageW(m_hWnd, WM_USER + 1, 100, result); }

int CDownloadDlg::CheckFetched(const std::wstring &title, const std::wstring &url, const std::wstring &path,
                               const update_dat::file &f, CHeldFile &held) {
    CQuillonApp &app = TheApp();
    const wchar_t *from = L"CDownloadDlg::CheckSize";
    app.Log(from, L"start. [lpszFilename=\"%s\", uExpected=%u]", path.c_str(), f.size);
    // One check of the held file covers readability, size and the given hash. The verdict picks
    // the status shown below.
    file_check check = CheckHeldFile(held, path, {true, f.size, f.sha256});
    if (check.verdict == file_verdict::unreadable) {
        // Held by another program, say: a failed download, not other content.
        app.Log(from, L"\"%s\" cannot be read. (%lu)", path.c_str(), check.error);
        Status(format_id(IDS_STATUS_DOWNLOAD_ERROR, title.c_str(), static_cast<int>(check.error)), true);
        return 0;
    }
    app.Log(from, L"GetFileSize() = %u", static_cast<unsigned>(check.size));
    if (check.verdict == file_verdict::size_wrong) {
        Status(format_id(IDS_STATUS_SIZE_WRONG, title.c_str()), true);
        return 0;
    }
    if (!f.sha256.empty())
        app.Log(L"CDownloadDlg::CheckHash", L"SHA-256(\"%s\") = %s, expected %s", path.c_str(), check.sha256.c_str(),
                f.sha256.c_str());
    if (check.verdict == file_verdict::content_wrong) {
        Status(format_id(IDS_STATUS_CONTENT_WRONG, title.c_str()), true);
        return 0;
    }
    // When no signatures are wanted, a right size and hash are enough.
    if (!SignaturesWanted()) return 1;
    // Fetched while the file is held: the signature is judged against the
    // hash just read, of the bytes that will run.
    std::string signature;
    bool have = false;
    // A transfer answer of -1, or a Yes given meanwhile, counts as a cancel. A signature that
    // could not be had still goes to the judgement, as null.
    if (FetchSignature(url, path, *m_pSetting, m_hWnd, WM_USER + 1, signature, have) == -1 || CancelConfirmed()) return -1;
    JudgeHeldFile(held, check, PinnedKeys(), have ? &signature : nullptr);
    LogSignature(origin, path, check);
    if (check.verdict == file_verdict::signature_refused) {
        Status(format_id(IDS_STATUS_SIGNATURE_WRONG, title.c_str()), true);
        return 0;
    }
    return 1;
}

unsigned __stdcall CDownloadDlg::ThreadProc(void *p) {
    auto *self = static_cast<CDownloadDlg *>(p);
    // Finish is posted before WorkerDone, so the end message carries the result of Work.
    self->Finish(self->Work());
    self->WorkerDone();
    return 0;
}

INT_PTR CDownloadDlg::Work() {
    CQuillonApp &app = TheApp();
    // Sizes add up in 64 bits. Two files of 3 GiB each make 6 GiB, past any 32-bit total.
    std::uint64_t total = 0, done = 0;  // many 32-bit sizes may pass 4 GiB
    for (const update_dat::updater *u : m_updaters)
        for (const update_dat::file &f : u->files) total += f.size;

    struct run_entry {
        std::wstring title, program;
        CHeldFile held;  // closed once the program has run and been kept
    };
    std::vector<run_entry> run;
    for (const update_dat::updater *u : m_updaters) {
        // A Yes given while no transfer ran (an error pause, a size or hash
        // check) is kept: nothing more is begun.
        if (CancelConfirmed()) return Cancelled();
        Status(format_id(IDS_STATUS_DOWNLOADING, u->title.c_str()));
        // Each file stays held, as checked, until its program has run.
        std::vector<std::pair<std::wstring, CHeldFile>> fetched;
        // Holds the index of the first file that failed. While it equals the file count none has
        // failed, and the loop stops at the first failure.
        std::size_t failed = u->files.size();
        for (std::size_t i = 0; i < u->files.size() && failed == u->files.size(); ++i) {
            if (CancelConfirmed()) return Cancelled();
            const update_dat::file &f = u->files[i];
            std::wstring name = FileNameFromUrl(f.url);
            int r;
            std::wstring path;
            if (name.empty()) {
                // Nothing the server names may lead outside the working folder.
                app.Log(origin, L"File name refused: %s", f.url.c_str());
                r = 2;
            } else if (m_bHttpsOnly && !IsHttpsUrl(f.url)) {
                // Nothing an answer over HTTPS names comes over an open line.
                app.Log(origin, L"Refused after an answer over HTTPS: %s", f.url.c_str());
                r = 2;
            } else if ((path = app.NewDownloadPath(name)).empty()) {
                r = 1;
            } else {
                // Not a byte more than the answer announced.
                r = app.Download(f.url, path, *m_pSetting, m_hWnd, WM_USER + 1, f.size);
            }
            // Also a Yes that came when the transfer had no callback left to stop it.
            if (r == -1 || CancelConfirmed()) return Cancelled();
            CHeldFile held;
            int checked = 0;
            // The transfer stopped because more bytes came than the answer announced.
            if (r == CQuillonApp::transfer_over_size) {
                Status(format_id(IDS_STATUS_SIZE_WRONG, u->title.c_str()), true);
                failed = i;
            } else if (r != 0) {
                Status(format_id(IDS_STATUS_DOWNLOAD_ERROR, u->title.c_str(), r), true);
                failed = i;
            } else if ((checked = CheckFetched(u->title, f.url, path, f, held)) == -1) {
                return Cancelled();
            } else if (checked == 0) {
                failed = i;
            } else {
                fetched.emplace_back(path, std::move(held));
                done += f.size;
                Overall(DownloadPercent(done, total));
            }
        }
        // The failed file and all after it count as done, so the overall bar still reaches its
        // end. With files of 10, 20 and 30 bytes and the second failing, done gains 20 + 30 after
        // the 10 already counted. Files fetched earlier in this updater are not run.
        if (failed < u->files.size()) {
            for (std::size_t i = failed; i < u->files.size(); ++i) done += u->files[i].size;
            Overall(DownloadPercent(done, total));
        } else {
            // All files passed. Each one joins the run list with its hold moved along, so it stays
            // open until its program has run.
            for (auto &entry : fetched) run.push_back({u->title, entry.first, std::move(entry.second)});
        }
    }
    if (CancelConfirmed()) return Cancelled();
    // When no file passed, the dialog ends as cancelled, with no counter report and nothing run.
    if (run.empty()) return IDCANCEL;
    // From here on the counter report and the programs follow and no cancel
    // is taken; one that came first still is.
    if (!CloseCancel()) return Cancelled();
    // A session without any bytes to count still shows the downloads as done.
    if (total == 0) Overall(50);

    // The disabled button is what OnCancel checks to refuse a late cancel.
    EnableWindow(GetDlgItem(IDCANCEL), FALSE);

    std::vector<std::wstring> names;
    for (const auto &entry : run) names.push_back(PathFindFileNameW(entry.program.c_str()));
    // The address carries only the programs' file names, not their folders.
    std::wstring counter = CounterAddress(m_strCounterUrl, names);
    // A too-long address is only logged. The run goes on either way.
    if (counter.size() > counter_address_room) {
        app.Log(origin, L"Counter address too long (%u characters), not sent.", static_cast<unsigned>(counter.size()));
    } else {
        wchar_t temp[MAX_PATH];
        // The result of the counter report is not checked.
        if (GetTempFileNameW(app.m_workDir.c_str(), L"ORV", 0, temp))
            app.Download(counter, temp, *m_pSetting, m_hWnd, WM_USER + 99);
    }

    // An owner given directly takes precedence over the parent. It gets WM_USER + 99 and three
    // seconds to close before any program runs.
    HWND owner = m_hOwnerWnd ? m_hOwnerWnd : m_hWndParent;
    if (owner) {
        Status(format_id(IDS_STATUS_CLOSING_OWNER, m_strTitle.c_str()));
        SendMessageW(owner, WM_USER + 99, 0, 0);
        Sleep(3000);
    }

    app.Log(origin, L"%s", std::wstring(66, L'+').c_str());
    wchar_t current[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
    // GetCurrentDirectoryW returns the needed size when the buffer is too small. Such a length, or
    // 0 on failure, gives an empty folder.
    const std::wstring install = InstallFolderArgument(std::wstring(current, n < MAX_PATH ? n : 0));

    for (std::size_t k = 0; k < run.size(); ++k) {
        Status(format_id(IDS_STATUS_APPLYING, run[k].title.c_str()));
        DWORD code = RunProgram(run[k].program, install, run[k].title);
        // A nonzero exit code, including -2 for a program that could not start, keeps a copy in
        // the install folder's UpdateProgram folder.
        if (code != 0) {
            app.Log(origin, L" failed. (%lu)", code);
            KeepCopy(run[k].program, install);
        }
        // The hold ends only now, after the program has run and any copy has been made.
        run[k].held.Close();
        m_programs.push_back(run[k].program);
        Overall(RunPercent(k, run.size()));
    }
    return IDOK;
}

DWORD CDownloadDlg::RunProgram(const std::wstring &program, const std::wstring &install, const std::wstring &title) {
    CQuillonApp &app = TheApp();
    std::wstring command = UpdateProgramCommandLine(program, install);
    app.Log(origin, L"Run: %s", command.c_str());
    if (command.size() > command_line_room) {
        // Cut short it would name another file: not run at all.
        app.Log(origin, L"CreateProcess() failed. (%lu)", static_cast<unsigned long>(ERROR_FILENAME_EXCED_RANGE));
        Status(format_id(IDS_STATUS_START_FAILED, title.c_str()), true);
        // As a DWORD, -2 is 4294967294: nonzero, so Work handles it like any failing exit code.
        return static_cast<DWORD>(-2);
    }
    // CreateProcessW may write into the command line, so it gets a writable copy ending in a zero.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    // The update program's window starts hidden.
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        app.Log(origin, L"CreateProcess() failed. (%lu)", GetLastError());
        Status(format_id(IDS_STATUS_START_FAILED, title.c_str()), true);
        return static_cast<DWORD>(-2);
    }
    // No time limit: the worker stays here until the program exits.
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    // An exit code that cannot be read counts as 0, success.
    if (!GetExitCodeProcess(pi.hProcess, &code)) code = 0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

void CDownloadDlg::KeepCopy(const std::wstring &program, const std::wstring &install) {
    CQuillonApp &app = TheApp();
    std::wstring base = install;
    // The install argument may come quoted. The quotes are removed before paths are built from it.
    if (base.size() >= 2 && base.front() == L'"' && base.back() == L'"') base = base.substr(1, base.size() - 2);
    wchar_t folder[MAX_PATH * 2];
    // At most MAX_PATH characters, the zero included, are copied, so a longer folder is cut short.
    lstrcpynW(folder, base.c_str(), MAX_PATH);
    app.Log(origin, L"  PathAppend( \"%s\", \"UpdateProgram\" )", base.c_str());
    // A failed append ends the copy with only a log line. The user is not told.
    if (!PathAppendW(folder, L"UpdateProgram")) {
        app.Log(origin, L"   failed.");
        return;
    }
    app.Log(origin, L"   succeeded. (%s)", folder);
    app.Log(origin, L"  PathIsDirectory( \"%s\" )", folder);
    // A missing UpdateProgram folder is created. If that fails, the copy is still tried and its
    // failure logged.
    if (PathIsDirectoryW(folder)) {
        app.Log(origin, L"   succeeded.");
    } else {
        app.Log(origin, L"   failed.");
        app.Log(origin, L"  CreateDirectory( \"%s\", NULL )", folder);
        if (CreateDirectoryW(folder, nullptr))
            app.Log(origin, L"   succeeded.");
        else
            app.Log(origin, L"   failed. (%d)", static_cast<int>(GetLastError()));
    }
    app.Log(origin, L"  PathFindFileName( \"%s\" )", program.c_str());
    const wchar_t *name = PathFindFileNameW(program.c_str());
    app.Log(origin, L"   =%s", name);
    wchar_t target[MAX_PATH * 2];
    lstrcpynW(target, folder, MAX_PATH);
    app.Log(origin, L"  PathAppend( \"%s\", \"%s\" )", folder, name);
    if (!PathAppendW(target, name)) {
        app.Log(origin, L"   failed.");
        return;
    }
    app.Log(origin, L"   =%s", target);
    app.Log(origin, L"  PathFileExists( \"%s\" )", target);
    if (PathFileExistsW(target))
        app.Log(origin, L"   succeeded.");
    else
        app.Log(origin, L"   failed. (%d)", static_cast<int>(GetLastError()));
    // Copied beside the older copy and put in its place in one step: a copy
    // that fails leaves the older one as it was.
    app.Log(origin, L"  CopyFile( \"%s\", \"%s\", FALSE )", program.c_str(), target);
    if (!ReplaceFileWithCopy(program, target)) {
        app.Log(origin, L"   failed. (%d)", static_cast<int>(GetLastError()));
        return;
    }
    app.Log(origin, L"   succeeded.");
    // Only a successful copy brings up this message, which names the target path.
    AppMessageBox(m_hWnd, format_id(IDS_RERUN_PROGRAM, target), MB_OK | MB_ICONEXCLAMATION);
}
