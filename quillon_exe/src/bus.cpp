// The route-bus run modes: adding and removing companies, and the reinstall
// of the bus data. Every change to the bus-company database ends in a
// commit or a rollback.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "bus_add_remove_dlg.h"
#include "bus_choice.h"
#include "bus_confirm_dlg.h"
#include "bus_list_view.h"
#include "bus_welcome_dlg.h"
#include "download_dlg.h"
#include "lumet.h"
#include "quillon_app.h"
#include "resource.h"
#include "session_rules.h"
#include "start_dlg.h"
#include "update_url.h"

namespace {

// A private message asking the owner window to close itself before the removal program runs.
const UINT close_request = WM_USER + 99;

// The owner closes itself when asked to; a box owned by a window that has
// gone would not show at all.
HWND LiveWindow(HWND window) { return window && IsWindow(window) ? window : nullptr; }

// How a bus run ends when something went wrong: the answer's warning, or
// the numbered text, shown; the database rolled back.
class BusFailure {
public:
    // Holds the answer by reference, so the warning it reads when called is the one the query
    // left, not the empty one present at construction.
    BusFailure(CQuillonApp &app, const wchar_t *origin, HWND parent, const update_dat &answer)
        : app_(app), origin_(origin), parent_(parent), answer_(answer) {}

    int operator()(int id) const {
        // The answer's warning takes precedence over the numbered text. Ids up to 400 show an
        // error icon; higher ones show an information icon.
        const std::wstring text = answer_.warn.empty() ? LoadStringText(static_cast<UINT>(id)) : answer_.warn;
        app_.Log(origin_, L"Exception: %s", text.c_str());
        AppMessageBox(LiveWindow(parent_), text, id <= 400 ? MB_ICONERROR : MB_ICONINFORMATION);
        // The rollback runs after the modal box is closed. Every failure path ends here with -1.
        int r = lumet_rollback();
        app_.Log(origin_, L"lumet_rollback() called. [%d]", r);
        app_.Log(origin_, L"end. [%d]", -1);
        return -1;
    }

private:
    CQuillonApp &app_;
    const wchar_t *origin_;
    HWND parent_;
    const update_dat &answer_;
};

// Runs the query behind the start dialog; 0, or the message its end calls for.
int RunQuery(HWND parent, const std::wstring &url, Setting &setting, update_dat &answer) {
    CStartDlg start(parent);
    start.m_strUrl = url;
    start.m_pSetting = &setting;
    start.m_pUpdateDat = &answer;
    INT_PTR end = start.DoModal();
    // The returned id is passed straight to BusFailure by both callers, so any nonzero value ends
    // the run with a rollback.
    return QueryEndMessage(static_cast<int>(end), start.m_bTransferFailed);
}

// Runs the download dialog on one updater; whether it ended with OK.
bool RunDownloads(CQuillonApp &app, HWND parent, HWND owner, const std::wstring &title, Setting &setting,
                  update_dat::updater &updater, bool https_only) {
    CDownloadDlg download(parent);
    download.m_bHttpsOnly = https_only;
    download.m_pSetting = &setting;
    download.m_strTitle = title;
    // The counter URL is read from the profile on each run, falling back to default_counter_url.
    download.m_strCounterUrl = app.m_profile.GetString(keys::section, keys::counter_url, default_counter_url);
    download.m_updaters.push_back(&updater);
    download.m_hOwnerWnd = owner;
    // Only IDOK counts as success; a cancel or any other end counts as a failed download to the
    // caller.
    return download.DoModal() == IDOK;
}

std::wstring CurrentFolder() {
    wchar_t folder[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, folder);
    // A zero return, or one of MAX_PATH or more (the size the path would need), falls back to ".".
    return n && n < MAX_PATH ? std::wstring(folder, n) : std::wstring(L".");
}

}  // namespace

// Runs these steps in order: the welcome box, the query, the installed list, then the
// choose-and-confirm loop. Next it downloads the added companies or rolls back, removes companies
// and runs the updater program. It ends with a message and a commit, returning 0 on success and -1
// otherwise.
int CQuillonApp::DoBus(const std::wstring &title, HWND owner) {
    const wchar_t *from = L"CQuillonApp::DoBus";
    Log(from, L"start. [lpszTitle=\"%s\", lpOwnerWnd(HWND)=0x%p]", title.c_str(), owner);
    // In modeless mode the dialogs get no parent, and owner is handed to the download dialog
    // instead.
    HWND parent = m_bModeless ? nullptr : owner;

    // The welcome box shows while the profile value is nonzero (default 1). Cancelling it returns
    // -1 before anything is queried, so there is nothing to roll back.
    if (m_profile.GetInt(keys::section, keys::bus_welcome, 1) != 0) {
        CBusWelcomeDlg welcome(parent);
        if (welcome.DoModal() != IDOK) return -1;
        if (welcome.m_bDontShow) m_profile.WriteInt(keys::section, keys::bus_welcome, 0);
    }

    Setting setting;
    ReadSetting(setting);
    update_dat answer;
    const BusFailure fail(*this, from, parent, answer);

    if (int id = RunQuery(parent, BuildUpdateUrl(m_profile, true, false), setting, answer)) return fail(id);
    if (DumpUpdateDat(answer) == 0) return fail(IDS_NO_UPDATER);

    // The buffer holds 64 records, and count is clipped to 64, so a larger count still reads only
    // the buffer.
    std::vector<lumet_company_ex> records(64);
    int count = lumet_get_installed(64, records.data());
    if (count < 0) return fail(IDS_BUS_LIST_FAILED);
    const std::vector<int> installed = VisibleCompanyCodes(records.data(), std::min(count, 64), lumet_const::LUMET_YES);

    std::vector<int> to_add, to_remove;
    // Cancelling the chooser fails with a rollback. Declining the confirmation reopens the
    // chooser, which rebuilds its view from installed, to_add and to_remove, so the earlier choice
    // comes back.
    for (;;) {
        CBusAddRemoveDlg choose(parent);
        choose.m_pInstalled = &installed;
        choose.m_pToAdd = &to_add;
        choose.m_pToRemove = &to_remove;
        if (choose.DoModal() != IDOK) return fail(IDS_BUS_CANCELLED);
        CBusConfirmDlg confirm(parent);
        confirm.m_pToAdd = &to_add;
        confirm.m_pToRemove = &to_remove;
        if (confirm.DoModal() == IDOK) break;
    }

    if (!to_add.empty()) {
        // A copy, so adding company files leaves the answer's own updater unchanged.
        update_dat::updater companies = answer.updaters.front();
        // The company files lie beside the first file of the first updater.
        if (companies.files.empty()) return fail(IDS_NO_UPDATER);
        const std::wstring &first = companies.files.front().url;
        const std::wstring folder = first.substr(0, first.rfind(L'/') + 1);
        for (int code : to_add) {
            lumet_company_ex record{};
            // A code whose record cannot be read is skipped without a message.
            if (lumet_get_info(code, &record) < 0) continue;
            lumet_add(record.name);
            update_dat::file file;
            file.url = folder + FieldText(record.file);
            file.size = record.size;
            companies.files.push_back(file);
            Log(from, L"Add: %s", FieldText(record.name).c_str());
        }
        if (!RunDownloads(*this, parent, m_bModeless ? owner : nullptr, title, setting, companies, answer.over_https))
            return fail(IDS_DOWNLOAD_FAILED);
    } else {
        // Nothing to add: the bus data the query may have applied is not wanted.
        int r = lumet_rollback();
        Log(from, L"lumet_rollback() called. [%d]", r);
    }

    if (!to_remove.empty()) {
        for (int code : to_remove) {
            lumet_company_ex record{};
            if (lumet_get_info(code, &record) < 0) continue;
            lumet_remove(record.name);
            Log(from, L"Remove: %s", FieldText(record.name).c_str());
        }
        // SendMessageW returns only after the owner has handled the request. The 3-second sleep
        // then gives the owner time to close before the program starts.
        if (owner && IsWindow(owner)) {
            SendMessageW(owner, close_request, 0, 0);
            Sleep(3000);
        }
        const std::wstring current = CurrentFolder();
        // Starts the updater program from the current folder with /UPDATE, hidden, and waits for
        // it without a time limit. Its exit code is not checked.
        const std::wstring program = current + L"\\Keldmar.EXE";
        const wchar_t *parameters = L"/UPDATE";
        Log(from, L"Run: %s %s", program.c_str(), parameters);
        SHELLEXECUTEINFOW run{};
        run.cbSize = sizeof run;
        run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
        run.lpVerb = L"open";
        run.lpFile = program.c_str();
        run.lpParameters = parameters;
        run.lpDirectory = current.c_str();
        run.nShow = SW_HIDE;
        // Success needs both a true return and a process handle; SEE_MASK_NOCLOSEPROCESS asks for
        // that handle. SEE_MASK_FLAG_NO_UI stops the shell from showing its own error box.
        if (!ShellExecuteExW(&run) || !run.hProcess) {
            Log(from, L"ShellExecuteEx() failed. [%u]", GetLastError());
            return fail(IDS_START_FAILED);
        }
        WaitForSingleObject(run.hProcess, INFINITE);
        CloseHandle(run.hProcess);
    }

    // The completion text, or the answer's warning, is shown before the commit.
    AppMessageBox(LiveWindow(parent), answer.warn.empty() ? LoadStringText(IDS_BUS_COMPLETED) : answer.warn, MB_ICONINFORMATION);
    int r = lumet_commit();
    Log(from, L"lumet_commit() called. [%d]", r);
    Log(from, L"end. [%d]", 0);
    return 0;
}

// Reinstalls without a welcome box or a choice: it queries with the reinstall flag, downloads the
// first updater's files with owner as the download dialog's owner, and commits. Any failure rolls
// back.
int CQuillonApp::DoBusReinstall(const std::wstring &title, HWND owner) {
    const wchar_t *from = L"CQuillonApp::DoBusReinstall";
    Log(from, L"start. [lpszTitle=\"%s\", lpOwnerWnd(HWND)=0x%p]", title.c_str(), owner);
    Setting setting;
    ReadSetting(setting);
    update_dat answer;
    const BusFailure fail(*this, from, nullptr, answer);

    if (int id = RunQuery(nullptr, BuildUpdateUrl(m_profile, true, true), setting, answer)) return fail(id);
    if (DumpUpdateDat(answer) == 0) return fail(IDS_NO_UPDATER);
    if (!RunDownloads(*this, nullptr, owner, title, setting, answer.updaters.front(), answer.over_https)) return fail(IDS_DOWNLOAD_FAILED);
    int r = lumet_commit();
    Log(from, L"lumet_commit() called. [%d]", r);
    Log(from, L"end. [%d]", 0);
    return 0;
}
