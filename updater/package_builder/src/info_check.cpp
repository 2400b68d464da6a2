/*
 * Checks an info file line by line with the installer's own parser, so that each problem carries
 * its line number. Each line is split at LF, checked for length and NUL bytes, converted from the
 * ANSI code page and parsed into a fresh install_info, which is freed afterwards. For a copy
 * operation taken from the package, the source must pass IsSafeMemberName and must exist according
 * to the caller's file_exists. Each line yields at most one problem.
 */
#include "info_check.h"

#include <windows.h>

#include "brevant.h"
#include "payload.h"
#include "rules.h"
#include "steps.h"

namespace {

// The explicit length means no NUL is counted, so nothing needs trimming.
std::wstring widen(const std::string &bytes) {
    int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

}  // namespace

std::vector<info_problem> CheckInfoLines(const std::string &bytes,
                                         const std::function<bool(const std::wstring &)> &file_exists) {
    std::vector<info_problem> problems;
    int user_type = GetUserType();
    unsigned number = 0;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        std::string raw = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A final line without an LF still counts; a trailing LF ends the loop without adding an
        // empty extra line.
        start = end == std::string::npos ? bytes.size() : end + 1;
        ++number;
        // A trailing CR is not counted: 1024 bytes ending in CR pass, while 1024 bytes without one
        // fail.
        if (raw.size() > 1023u + (!raw.empty() && raw.back() == '\r' ? 1u : 0u)) {
            problems.push_back({number, L"the line is longer than 1023 bytes"});
            continue;
        }
        if (raw.find('\0') != std::string::npos) {
            problems.push_back({number, L"the line holds a NUL byte"});
            continue;
        }
        std::wstring line = widen(raw.substr(0, raw.find_first_of("\r\n")));
        // Each line into a record of its own: the rules decide, we only look.
        install_info info;
        info_init(&info);
        if (!ParseInfoLine(line.c_str(), &info, user_type, KnownFolder)) {
            problems.push_back({number, L"the installer does not accept \"" + line + L"\""});
        } else if (info.operations.head) {
            // Only the first operation a line produces is examined.
            auto *op = static_cast<const install_op *>(info.operations.head->item);
            std::wstring source = op->arg;
            // A copy whose source holds the destination's placeholder comes from there, not from the package.
            if (op->type == OP_COPY && source.find(L"%DSTPATH%") == std::wstring::npos) {
                if (!package::IsSafeMemberName(source))
                    problems.push_back({number, L"copy=" + source + L": the path leaves the package folder"});
                else if (!file_exists(source))
                    problems.push_back({number, L"copy=" + source + L": the file is not in the package folder"});
            }
        }
        info_free(&info);
    }
    return problems;
}

std::wstring DescribeProblem(const info_problem &p) {
    if (p.line == 0) return L"Brevant.INF: " + p.message;
    return L"Brevant.INF line " + std::to_wstring(p.line) + L": " + p.message;
}
