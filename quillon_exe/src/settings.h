// The client's settings: section "QUILLON" of the "ini:" file, and the
// record every transfer and dialog is given.
#pragma once

#include <string>

#include "profile.h"

struct Setting {
    int proxyType = 1;  // 0 none, 1 the system's, 2 proxyAddress and proxyPort
    std::wstring proxyAddress;
    int proxyPort = 0;
    int saveFiles = 0;
    std::wstring saveFolder;
};

// Key names of section "QUILLON" and "MAIN".
namespace keys {
inline constexpr const wchar_t *section = L"QUILLON";
inline constexpr const wchar_t *main_section = L"MAIN";
inline constexpr const wchar_t *installed = L"INSTALLED";
inline constexpr const wchar_t *update_url = L"UPDURL";
inline constexpr const wchar_t *counter_url = L"CNTURL";
inline constexpr const wchar_t *first_info = L"FIRST_INFO";
inline constexpr const wchar_t *second_info = L"SECOND_INFO";
inline constexpr const wchar_t *bus_welcome = L"BUS_WELCOME";
inline constexpr const wchar_t *last_access = L"LAST_ACCESS";
inline constexpr const wchar_t *proxy_type = L"PROXY_TYPE";
inline constexpr const wchar_t *proxy_address = L"PROXY_ADDR";
inline constexpr const wchar_t *proxy_port = L"PROXY_PORT";
inline constexpr const wchar_t *save_files = L"SELECTDEL";
inline constexpr const wchar_t *save_folder = L"DLFILE";
inline constexpr const wchar_t *use_proxy = L"USE_PROXY";
inline constexpr const wchar_t *proxy_pass = L"PROXY_PASS";
}  // namespace keys

// The update server's defaults of "UPDURL" and "CNTURL".
extern const wchar_t *const default_update_url;
extern const wchar_t *const default_counter_url;

// What the system's proxy configuration says, as WinHTTP reports it.
struct SystemProxyAnswer {
    unsigned accessType;
    std::wstring proxy;   // ";"-separated entries
    std::wstring bypass;
};

// Decides proxyType from a system answer; never touches address or port.
void EvaluateProxyAnswer(const SystemProxyAnswer &answer, Setting &setting);

// The system lookups of the former "USE_PROXY" switch, as a seam for tests.
class ProxyLookup {
public:
    virtual ~ProxyLookup() = default;
    virtual void Decide(Setting &setting) = 0;
};

// current_folder: the folder whose "DLFILE" sub-folder stands in for an empty "DLFILE".
void ReadSetting(const CProfile &profile, Setting &setting, ProxyLookup &lookup, const std::wstring &current_folder);
void WriteSetting(const CProfile &profile, const Setting &setting);
