// The answer in the log and the background check.
#include <windows.h>

#include "last_access.h"
#include "quillon_app.h"
#include "update_url.h"

// Logs every field of the answer: each updater and each of its files, with the hash only when one
// is given. Returns the number of updaters.
int CQuillonApp::DumpUpdateDat(const update_dat &a) {
    const wchar_t *from = L"CQuillonApp::DumpUpdateDat";
    Log(from, L"warn = %s", a.warn.c_str());
    Log(from, L"result = %c", a.result);
    Log(from, L"bus_url = %s", a.bus_url.c_str());
    for (std::size_t i = 0; i < a.updaters.size(); ++i) {
        const update_dat::updater &u = a.updaters[i];
        Log(from, L"updaters[%d].title = %s", static_cast<int>(i), u.title.c_str());
        Log(from, L"updaters[%d].bus = %d", static_cast<int>(i), u.bus ? 1 : 0);
        for (std::size_t j = 0; j < u.files.size(); ++j) {
            Log(from, L"updaters[%d].files[%d].url = %s", static_cast<int>(i), static_cast<int>(j), u.files[j].url.c_str());
            Log(from, L"updaters[%d].files[%d].size = %u", static_cast<int>(i), static_cast<int>(j), u.files[j].size);
            if (!u.files[j].sha256.empty())
                Log(from, L"updaters[%d].files[%d].sha256 = %s", static_cast<int>(i), static_cast<int>(j),
                    u.files[j].sha256.c_str());
        }
    }
    return static_cast<int>(a.updaters.size());
}

int CQuillonApp::DoCheck() {
    const wchar_t *from = L"CQuillonApp::DoCheck";
    Log(from, L"start.");
    Setting setting;
    ReadSetting(setting);

    // Stays 0 when no earlier check could be read, so no query is made.
    int result = 0;
    bool query = true;
    if (!m_bForce) {
        // Without force, the check is skipped with -1 within 21600 seconds (six hours) of the
        // stored last access. The stored time stays unchanged then. A stored 0 means none was
        // recorded.
        std::optional<double> difference = SecondsSinceLastAccess(m_profile.GetInt(keys::section, keys::last_access, 0));
        if (!difference) {
            query = false;  // never checked, or a value nobody can read: note the time, report 0
        } else {
            Log(from, L"dDiff : %f", *difference);
            // A clock set back gives a negative difference: the check goes ahead.
            if (*difference >= 0 && *difference < 21600) return -1;
        }
    }
    // Without a readable earlier time, the query is skipped.
    if (query) {
        std::wstring url = BuildUpdateUrl(m_profile, false, false);
        Log(from, L"URL : %s", url.c_str());
        wchar_t file[MAX_PATH];
        // A fresh temporary file in the working folder takes the answer. Failing to make it, or to
        // download, ends with -1 before the time is stored.
        if (!GetTempFileNameW(m_workDir.c_str(), L"CHK", 0, file)) return -1;
        if (Download(url, file, setting, nullptr, WM_USER + 1, answer_size_limit) != 0) return -1;
        update_dat answer;
        answer.load(file);
        DumpUpdateDat(answer);
        m_result = answer.result;
        // Only the result codes '0', '1' and '6' count their updaters. Any other code counts as 0,
        // which makes the result -1.
        int count = m_result == L'0' || m_result == L'1' || m_result == L'6' ? static_cast<int>(answer.updaters.size()) : 0;
        Log(from, L"ShowType : %c", m_result ? m_result : L' ');
        Log(from, L"FileCount : %d", count);
        Log(from, L"end. [%u]", 0u);
        // 1 when updates are offered, -1 when none are.
        result = count > 0 ? 1 : -1;
    }
    // Reached after a finished query and on the no-record path. A check without force then waits
    // six hours from now.
    m_profile.WriteInt(keys::section, keys::last_access, PackLastAccess(CurrentLocalMinute()));
    return result;
}
