// The interactive update session (modes 0 and 4) and the settings mode.
#include <windows.h>

#include "download_dlg.h"
#include "info_dlg.h"
#include "lumet.h"
#include "quillon_app.h"
#include "resource.h"
#include "select_dlg.h"
#include "session_rules.h"
#include "setup_dlg.h"
#include "start_dlg.h"
#include "update_url.h"

// The cast holds because the one application object, made in wWinMain, is a CQuillonApp.
CQuillonApp &TheApp() { return *static_cast<CQuillonApp *>(CWinApp::Current()); }

// Runs one interactive session: first-time notice, query, selection, download, optional copy of
// the programs, closing notice, then a lumet commit or rollback. id carries the outcome: 0 for
// success, -1 for a quiet end, and any other value a message id shown before the closing notice.
// Returns 0 or -1.
int CQuillonApp::DoAction(const std::wstring &title, HWND owner, bool rescue) {
    const wchar_t *from = L"CQuillonApp::DoAction";
    Log(from, L"start. [lpszTitle=\"%s\", lpOwnerWnd(HWND)=0x%p, inbRescue=%d]", title.c_str(), owner, rescue ? 1 : 0);
    // In modeless runs the dialogs get no parent.
    HWND parent = m_bModeless ? nullptr : owner;

    if (m_profile.GetInt(keys::section, keys::first_info, 1) != 0) {
        CInfoDlg info(TRUE, parent);
        info.m_strMessage = LoadStringText(rescue ? IDS_OPEN_INFO_RESCUE : IDS_OPEN_INFO);
        // Cancelling here ends the session before any lumet commit or rollback.
        if (info.DoModal() != IDOK) return -1;
        if (info.m_bDontShow) m_profile.WriteInt(keys::section, keys::first_info, 0);
    }

    Setting setting;
    ReadSetting(setting);

    std::wstring url = BuildUpdateUrl(m_profile, false, false);
    // Example: a rescue run that saves files asks for the built URL followed by "&Rec=1&sf=1".
    if (rescue) url += L"&Rec=1";
    if (setting.saveFiles) url += L"&sf=1";
    Log(from, L"URL : %s", url.c_str());

    update_dat answer;
    int id = -1;
    bool bus_chosen = false;
    CStartDlg start(parent);
    start.m_strUrl = url;
    start.m_pSetting = &setting;
    start.m_pUpdateDat = &answer;
    int end = static_cast<int>(start.DoModal());
    // Only id 0 goes on to read the answer; values other than 0 and -1 are shown in the message
    // box further down.
    id = QueryEndMessage(end, start.m_bTransferFailed);
    // A query that failed has no verdict of the server's, whatever it read before failing.
    wchar_t verdict = L'9';
    if (id == 0) {
        verdict = answer.result;
        m_result = answer.result;
        Log(from, L"ShowType : %c", m_result);
        DumpUpdateDat(answer);

        CSelectDlg select(parent);
        select.m_pUpdateDat = &answer;
        if (select.DoModal() != IDOK) {
            // With nothing offered the dialog cannot return IDOK, and closing it counts as
            // success; closing a real offer ends quietly.
            id = answer.updaters.empty() ? 0 : -1;
        } else {
            CDownloadDlg download(parent);
            download.m_pSetting = &setting;
            if (m_bModeless) download.m_hOwnerWnd = owner;
            download.m_strTitle = title;
            download.m_bHttpsOnly = answer.over_https;
            download.m_strCounterUrl = m_profile.GetString(keys::section, keys::counter_url, default_counter_url);
            // Only ticked updaters are taken, in answer order; any ticked bus updater marks the
            // session for commit.
            for (std::size_t i = 0; i < answer.updaters.size(); ++i)
                if (i < select.m_choice.size() && select.m_choice[i]) {
                    download.m_updaters.push_back(&answer.updaters[i]);
                    if (answer.updaters[i].bus) bus_chosen = true;
                }
            // A cancelled or failed download ends quietly.
            id = -1;
            if (download.DoModal() == IDOK) {
                // Copies only when saveFiles is exactly 1 and the verdict is not '1'. CopyFileW
                // with TRUE never overwrites an existing file, and a failed copy is only logged;
                // it does not change the session's result.
                if (setting.saveFiles == 1 && verdict != L'1') {
                    CreateDirectoryW(setting.saveFolder.c_str(), nullptr);
                    for (const std::wstring &program : download.m_programs) {
                        std::wstring target = setting.saveFolder;
                        if (!target.empty() && target.back() != L'\\') target += L'\\';
                        // With no backslash in the path, npos + 1 is 0, and the whole path is used
                        // as the name.
                        target += program.substr(program.find_last_of(L'\\') + 1);
                        Log(from, L"Copy: %s -> %s", program.c_str(), target.c_str());
                        if (!CopyFileW(program.c_str(), target.c_str(), TRUE)) {
                            DWORD error = GetLastError();
                            wchar_t *text = nullptr;
                            FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                               FORMAT_MESSAGE_IGNORE_INSERTS,
                                           nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                           reinterpret_cast<wchar_t *>(&text), 0, nullptr);
                            // System messages end with a line break; it is trimmed below so the
                            // log entry stays on one line.
                            std::wstring reason = text ? text : L"";
                            if (text) LocalFree(text);
                            while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r')) reason.pop_back();
                            Log(from, L">Failed: %s", reason.c_str());
                        }
                    }
                }
                id = 0;
            }
        }
    }

    if (id != 0 && id != -1) AppMessageBox(parent, static_cast<UINT>(id), MB_ICONWARNING);

    // There is no closing notice when the server's verdict was '1'. On success, or in modeless
    // runs, the notice has no parent, and cancelling it also skips both commit and rollback.
    if (verdict != L'1') {
        if (m_profile.GetInt(keys::section, keys::second_info, 1) != 0) {
            CInfoDlg info(FALSE, m_bModeless || id == 0 ? nullptr : owner);
            info.m_strMessage = LoadStringText(id == 0 ? IDS_CLOSE_INFO : IDS_ABORT_INFO);
            if (id == 0 && m_bU3) info.m_strMessage += LoadStringText(IDS_LAUNCH_PAD);
            if (info.DoModal() != IDOK) return -1;
            if (info.m_bDontShow) m_profile.WriteInt(keys::section, keys::second_info, 0);
        }
    }

    // Commits only when the session succeeded and a bus updater was chosen; every other end rolls
    // back.
    if (id == 0 && bus_chosen) {
        int r = lumet_commit();
        Log(from, L"lumet_commit() called. [%d]", r);
    } else {
        int r = lumet_rollback();
        Log(from, L"lumet_rollback() called. [%d]", r);
    }
    // Through %u, an id of -1 is logged as 4294967295.
    Log(from, L"end. [%u]", static_cast<unsigned>(id));
    return id == 0 ? 0 : -1;
}

// Shows the settings dialog with the current values and, on OK, stores them back after two
// corrections. A fixed proxy (type 2) with no address becomes type 1, and saving files with no
// folder is switched off. Returns the dialog's result.
int CQuillonApp::DoSetup(HWND owner) {
    const wchar_t *from = L"CQuillonApp::DoSetup";
    Log(from, L"start. [lpOwnerWnd(HWND)=0x%p]", owner);
    Setting setting;
    ReadSetting(setting);
    CSetupDlg dialog(owner);
    dialog.m_nProxyType = setting.proxyType;
    dialog.m_strAddress = setting.proxyAddress;
    dialog.m_nPort = setting.proxyPort;
    dialog.m_bSaveFiles = setting.saveFiles;
    dialog.m_strSaveFolder = setting.saveFolder;
    int result = static_cast<int>(dialog.DoModal());
    if (result == IDOK) {
        setting.proxyType = dialog.m_nProxyType;
        setting.proxyAddress = dialog.m_strAddress;
        setting.proxyPort = dialog.m_nPort;
        setting.saveFiles = dialog.m_bSaveFiles;
        setting.saveFolder = dialog.m_strSaveFolder;
        if (setting.proxyType == 2 && setting.proxyAddress.empty()) setting.proxyType = 1;
        if (setting.saveFiles != 0 && setting.saveFolder.empty()) setting.saveFiles = 0;
        WriteSetting(m_profile, setting);
    }
    Log(from, L"end. [%d]", result);
    return result;
}
