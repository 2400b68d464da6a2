/*
 * Hands each argument to ParseParam, removing a leading slash or dash from flags and marking only
 * the final argument as last.
 */
#include "command_line.h"

void ParseCommandLine(CCommandLineInfo &info, const std::vector<std::wstring> &arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring &a = arguments[i];
        bool flag = !a.empty() && (a[0] == L'/' || a[0] == L'-');
        info.ParseParam(flag ? a.c_str() + 1 : a.c_str(), flag, i + 1 == arguments.size());
    }
}
