// The client's command line, and the arguments of its elevated copy, which
// must come back through the platform's splitting as they were given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "command_line_info.h"
#include "elevation_args.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::vector<std::wstring> args = fuzz::arguments(fuzz::units(data, size));
    CMyCommandLineInfo info;
    ParseCommandLine(info, args);
    if (info.mode < 0 || info.mode > 5) std::abort();
    ParseOwnerValue(info.m_strTitle);

    auto full = [](const std::wstring &p) { return L"C:\\Product Dir\\" + p; };
    const std::wstring line = BuildElevatedParameters(args, full);
    const std::vector<std::wstring> got = fuzz::split_like_the_platform(line);
    if (got.size() != args.size() + 1 || got.back() != L"/ERASE") std::abort();
    for (std::size_t i = 0; i < args.size(); ++i) {
        // "/ini:" and "/log:" values that are relative come back made full.
        const std::wstring &a = args[i];
        if (got[i] == a) continue;
        const std::size_t colon = a.find(L':');
        if (colon == std::wstring::npos || got[i] != a.substr(0, colon + 1) + full(a.substr(colon + 1))) std::abort();
    }
    return 0;
}
