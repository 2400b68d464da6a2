// The framework's command-line parser: hands each parameter to the
// application's ParseParam, flagged when it began with "/" or "-" (the
// prefix removed).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CCommandLineInfo {
public:
    virtual ~CCommandLineInfo() = default;
    virtual void ParseParam(const wchar_t *param, BOOL flag, BOOL last) = 0;
};

void ParseCommandLine(CCommandLineInfo &info, const std::vector<std::wstring> &arguments);
