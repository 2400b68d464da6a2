/*
 * Holds the update server's default addresses and moves the Setting record to and from section
 * QUILLON of the profile. ReadSetting loads each value with a default and turns a leftover
 * USE_PROXY switch into proxyType through the ProxyLookup, storing the new type at once.
 * WriteSetting stores the five values back. EvaluateProxyAnswer turns a WinHTTP proxy answer into
 * proxyType by matching its entries against the stored address and port.
 */
#include "settings.h"

#include <windows.h>

#include "proxy_entry.h"

const wchar_t *const default_update_url = L"https://update.linora.jp/cgi-bin/update.cgi";
const wchar_t *const default_counter_url = L"https://update.linora.jp/cgi-bin/dlcnt/dlcnt.cgi";

namespace {

// Ordinal comparison with case ignored, so the result does not depend on the user's locale.
bool same_text_ignoring_case(const std::wstring &a, const std::wstring &b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

void EvaluateProxyAnswer(const SystemProxyAnswer &answer, Setting &setting) {
    if (answer.accessType == 0) {  // the system's default proxy
        setting.proxyType = 1;
        return;
    }
    if (answer.accessType != 3) {  // anything but a named proxy
        setting.proxyType = 0;
        return;
    }
    std::size_t start = 0;
    // start <= size lets an empty entry after a trailing ";" be visited, and setting start past
    // the end stops the loop: "a;b" yields "a", then "b"; an empty list yields one empty entry.
    while (start <= answer.proxy.size()) {
        std::size_t end = answer.proxy.find(L';', start);
        std::wstring entry = answer.proxy.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        start = end == std::wstring::npos ? answer.proxy.size() + 1 : end + 1;
        // A per-scheme entry ("http=host:port") names its proxy after the "=".
        std::size_t equals = entry.find(L'=');
        if (equals != std::wstring::npos) {
            std::wstring scheme = entry.substr(0, equals);
            // Entries for any other scheme, such as ftp or socks, are skipped.
            if (!same_text_ignoring_case(scheme, L"http") && !same_text_ignoring_case(scheme, L"https")) continue;
            entry = entry.substr(equals + 1);
        }
        std::optional<ProxyEntry> m = MatchProxyEntry(entry);
        if (!m) continue;
        // Without a port the proxy listens where WinHTTP assumes, on 80.
        int port = m->port.value_or(80);
        // A match with the stored address and port means the system proxy is the configured one,
        // so type 1 ends the search at once.
        if (same_text_ignoring_case(m->host, setting.proxyAddress) && port == setting.proxyPort) {
            setting.proxyType = 1;
            return;
        }
        // A usable entry that does not match leaves type 2, but a later match still wins; when no
        // entry is usable, proxyType stays as it came in.
        setting.proxyType = 2;
    }
}

void ReadSetting(const CProfile &profile, Setting &setting, ProxyLookup &lookup, const std::wstring &current_folder) {
    // An absent key means the system's proxy.
    setting.proxyType = profile.GetInt(keys::section, keys::proxy_type, 1);
    setting.proxyAddress = profile.GetString(keys::section, keys::proxy_address, L"");
    setting.proxyPort = profile.GetInt(keys::section, keys::proxy_port, 0);
    int use_proxy = profile.GetInt(keys::section, keys::use_proxy, -1);
    // -1 marks an absent USE_PROXY key; a present value is converted: 0 gives no proxy, any other
    // value lets the lookup decide.
    if (use_proxy != -1) {
        setting.proxyType = 0;
        if (use_proxy != 0) lookup.Decide(setting);
        profile.WriteString(keys::section, keys::use_proxy, nullptr);
        profile.WriteString(keys::section, keys::proxy_pass, nullptr);
        // Stored here, so the converted type is in the profile even if WriteSetting is never
        // called.
        profile.WriteInt(keys::section, keys::proxy_type, setting.proxyType);
    }
    setting.saveFiles = profile.GetInt(keys::section, keys::save_files, 0);
    setting.saveFolder = profile.GetString(keys::section, keys::save_folder, L"");
    // An empty folder becomes current_folder plus "DLFILE", with a backslash added only when
    // missing: "C:\app" gives "C:\app\DLFILE"; an empty current_folder gives just "DLFILE".
    if (setting.saveFolder.empty()) {
        setting.saveFolder = current_folder;
        if (!setting.saveFolder.empty() && setting.saveFolder.back() != L'\\') setting.saveFolder += L'\\';
        setting.saveFolder += L"DLFILE";
    }
}

// The USE_PROXY and PROXY_PASS keys that ReadSetting converts are not written back.
void WriteSetting(const CProfile &profile, const Setting &setting) {
    profile.WriteInt(keys::section, keys::proxy_type, setting.proxyType);
    profile.WriteString(keys::section, keys::proxy_address, setting.proxyAddress.c_str());
    profile.WriteInt(keys::section, keys::proxy_port, setting.proxyPort);
    profile.WriteInt(keys::section, keys::save_files, setting.saveFiles);
    profile.WriteString(keys::section, keys::save_folder, setting.saveFolder.c_str());
}
