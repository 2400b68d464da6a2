// The former proxy switch asks the system which proxy it uses: WinHTTP's
// default configuration, then the user's browser settings with automatic
// detection and configuration scripts.
#include <windows.h>
#include <winhttp.h>

#include "quillon_app.h"
#include "settings.h"

namespace {

// Entries are logged under the name of ReadSetting, the method that starts the lookup.
const wchar_t *const origin = L"CQuillonApp::ReadSetting";

std::wstring text(const wchar_t *s) { return s ? s : L""; }

// WinHTTP leaves these strings for the caller to free with GlobalFree; null ones are skipped.
void free_text(wchar_t *s) {
    if (s) GlobalFree(s);
}

// The ProxyLookup handed to ::ReadSetting. Each answer the system gives goes through
// EvaluateProxyAnswer, which may set setting.proxyType.
class SystemProxyLookup : public ProxyLookup {
public:
    explicit SystemProxyLookup(CQuillonApp &app) : app_(app) {}

    // Tries its sources in order, each only while setting.proxyType is still 0: WinHTTP's default
    // configuration, then automatic detection, then the configuration script URL, then the user's
    // fixed proxy.
    void Decide(Setting &setting) override {
        WINHTTP_PROXY_INFO info{};
        if (WinHttpGetDefaultProxyConfiguration(&info)) {
            log_answer(L"WinHttpGetDefaultProxyConfiguration() succeeded. [{", info);
            EvaluateProxyAnswer({info.dwAccessType, text(info.lpszProxy), text(info.lpszProxyBypass)}, setting);
            free_text(info.lpszProxy);
            free_text(info.lpszProxyBypass);
        }
        // Any non-zero type left by the default configuration ends the search here.
        if (setting.proxyType != 0) return;

        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
        // Without the user's settings there is nothing further to try.
        if (!WinHttpGetIEProxyConfigForCurrentUser(&user)) return;
        app_.Log(origin, L"WinHttpGetIEProxyConfigForCurrentUser() succeeded. [{");
        app_.Log(origin, L"  fAutoDetect=%d,", user.fAutoDetect);
        app_.Log(origin, L"  lpszAutoConfigUrl='%s',", text(user.lpszAutoConfigUrl).c_str());
        app_.Log(origin, L"  lpszProxy='%s',", text(user.lpszProxy).c_str());
        app_.Log(origin, L"  lpszProxyBypass='%s'}]", text(user.lpszProxyBypass).c_str());

        // An empty script URL counts as none.
        const bool config_url = user.lpszAutoConfigUrl && *user.lpszAutoConfigUrl;
        if (user.fAutoDetect || config_url) {
            // This session serves only the proxy queries below and is opened without a proxy of
            // its own.
            HINTERNET session = WinHttpOpen(L"CheckProxy/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                            WINHTTP_NO_PROXY_BYPASS, 0);
            if (session) {
                app_.Log(origin, L"WinHttpOpen() succeeded.");
                if (user.fAutoDetect) {
                    WINHTTP_AUTOPROXY_OPTIONS options{};
                    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT | WINHTTP_AUTOPROXY_ALLOW_AUTOCONFIG;
                    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
                    app_.Log(origin,
                             L"WinHttpGetProxyForUrl(hSession=%p, lpcwszUrl='%s', pAutoProxyOptions={dwFlags=%u, "
                             L"dwAutoDetectFlags=%u})",
                             session, default_update_url, options.dwFlags, options.dwAutoDetectFlags);
                    // Detection asks DHCP and DNS for a script; an answer that leaves proxyType at
                    // 0 lets the script URL be tried next.
                    proxy_for_url(session, options, setting);
                }
                if (setting.proxyType == 0 && config_url) {
                    WINHTTP_AUTOPROXY_OPTIONS options{};
                    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
                    options.lpszAutoConfigUrl = user.lpszAutoConfigUrl;
                    app_.Log(origin,
                             L"WinHttpGetProxyForUrl(hSession=%p, lpcwszUrl='%s', pAutoProxyOptions={dwFlags=%u, "
                             L"lpszAutoConfigUrl='%s'})",
                             session, default_update_url, options.dwFlags, user.lpszAutoConfigUrl);
                    proxy_for_url(session, options, setting);
                }
                WinHttpCloseHandle(session);
            }
        }
        // The user's fixed proxy is passed on as a named proxy, together with its bypass list.
        if (setting.proxyType == 0 && user.lpszProxy && *user.lpszProxy)
            EvaluateProxyAnswer({WINHTTP_ACCESS_TYPE_NAMED_PROXY, user.lpszProxy, text(user.lpszProxyBypass)}, setting);
        // These are freed whichever step decided the proxy.
        free_text(user.lpszAutoConfigUrl);
        free_text(user.lpszProxy);
        free_text(user.lpszProxyBypass);
    }

private:
    // Logs one WINHTTP_PROXY_INFO as the brace-framed block that the first line opens.
    void log_answer(const wchar_t *first, const WINHTTP_PROXY_INFO &info) {
        app_.Log(origin, first);
        app_.Log(origin, L"  dwAccessType=%u,", info.dwAccessType);
        app_.Log(origin, L"  lpszProxy='%s',", text(info.lpszProxy).c_str());
        app_.Log(origin, L"  lpszProxyBypass='%s'}]", text(info.lpszProxyBypass).c_str());
    }

    // Asks for the proxy of default_update_url, so the choice is the one for the update server; a
    // failed query leaves setting untouched.
    void proxy_for_url(HINTERNET session, WINHTTP_AUTOPROXY_OPTIONS &options, Setting &setting) {
        WINHTTP_PROXY_INFO info{};
        if (!WinHttpGetProxyForUrl(session, default_update_url, &options, &info)) return;
        log_answer(L"WinHttpGetProxyForUrl() succeeded. [{", info);
        EvaluateProxyAnswer({info.dwAccessType, text(info.lpszProxy), text(info.lpszProxyBypass)}, setting);
        free_text(info.lpszProxy);
        free_text(info.lpszProxyBypass);
    }

    CQuillonApp &app_;
};

}  // namespace

// Hands the profile, the system lookup and the current folder to the free ::ReadSetting.
void CQuillonApp::ReadSetting(Setting &setting) {
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    SystemProxyLookup lookup(*this);
    ::ReadSetting(m_profile, setting, lookup, current);
}
