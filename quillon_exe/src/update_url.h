// The update query's URL: base "?" installed-data text "&out=plane&bus=...".
#pragma once

#include <string>
#include <vector>

#include "profile.h"

struct InstalledCompany {
    int code;
    int version;
};

// "[add-]N-code-code...": N the largest version (0 with none or on error),
// or 17010101 for the fixed base.
std::wstring FormatBusParameter(const std::vector<InstalledCompany> &companies, bool add_prefix, bool fixed_base);

// Asks lumet.dll for at most 64 installed companies; an error gives none.
std::vector<InstalledCompany> InstalledCompanies();

std::wstring BuildUpdateUrl(const CProfile &profile, bool add_prefix, bool fixed_base);
