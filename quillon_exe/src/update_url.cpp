/*
 * Builds the update query URL from the profile's base address, the installed-info text, a fixed
 * out parameter and a bus parameter made from the installed companies.
 */
#include "update_url.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "installed_info.h"
#include "lumet.h"
#include "settings.h"
#include "text_convert.h"

std::wstring FormatBusParameter(const std::vector<InstalledCompany> &companies, bool add_prefix, bool fixed_base) {
    int number = 0;
    for (const InstalledCompany &c : companies) number = std::max(number, c.version);
    // Example: versions 20 and 25 with codes 3 and 7 and add_prefix give "add-25-3-7"; fixed_base
    // swaps 25 for the constant.
    if (fixed_base) number = 17010101;
    std::wstring text = add_prefix ? L"add-" : L"";
    text += std::to_wstring(number);
    for (const InstalledCompany &c : companies) text += L"-" + std::to_wstring(c.code);
    return text;
}

std::vector<InstalledCompany> InstalledCompanies() {
    std::vector<lumet_company_ex> records(64);
    int count = lumet_get_installed(64, records.data());
    std::vector<InstalledCompany> out;
    // At most 64 records are taken; a count above 64 is clamped by the loop and a negative one
    // yields none.
    for (int i = 0; i < count && i < 64; ++i) out.push_back({records[i].code, records[i].version});
    return out;
}

std::wstring BuildUpdateUrl(const CProfile &profile, bool add_prefix, bool fixed_base) {
    std::wstring url = profile.GetString(keys::section, keys::update_url, default_update_url) + L"?";
    const std::string installed = ToAnsi(profile.GetString(keys::main_section, keys::installed, L""));
    char *text = nullptr;
    GetInstalledInfo("win", installed.c_str(), &text);
    // With no text the query is just "?&out=plane&bus=...".
    if (text) {
        url += FromAnsi(text);
        std::free(text);
    }
    url += L"&out=plane";
    url += L"&bus=" + FormatBusParameter(InstalledCompanies(), add_prefix, fixed_base);
    return url;
}
