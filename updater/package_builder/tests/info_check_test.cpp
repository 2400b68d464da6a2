// The builder's checks of Brevant.INF and its answer lines.
#include <gtest/gtest.h>

#include "answer.h"
#include "info_check.h"
#include "test_support.h"

namespace {

using testing_support::ansi;
using testing_support::utf8;

TEST(InfoCheck, EachProblemNamesItsLine) {
    // Only these two names count as present, so any other copy= target is reported missing.
    auto in_folder = [](const std::wstring &name) { return name == L"data\\new.txt" || name == L"時刻表.dat"; };
    struct scenario {
        const char *name;
        std::string bytes;
        std::vector<std::wstring> problems;  // as printed
    };
    const std::string good = "id=P\r\ntarget=5.2;-5.1\r\n; a comment\r\n\r\ncopy=data\\new.txt\r\n";
    // The limit is 1023 bytes: "log=" plus 1019 x's is exactly 1023 and passes, while 1020 x's
    // make 1024 and fail. The NUL row's length of 20 keeps the NUL and the text after it on one
    // line.
    std::vector<scenario> scenarios = {
        {"a good file", good + ansi(L"copy=時刻表.dat\r\nexe=%DSTPATH%\\x.exe,1\r\ncopy=%DSTPATH%\\keep.txt\r\n"), {}},
        {"no line end at the end", "id=P\r\ncopy=data\\new.txt", {}},
        {"a value with a second = is skipped, as by the installer", "id=a=b\r\n", {}},
        {"an unknown key", good + "frobnicate=1\r\n",
         {L"Brevant.INF line 6: the installer does not accept \"frobnicate=1\""}},
        {"exe with another ending", "exefoo=a,b\n", {L"Brevant.INF line 1: the installer does not accept \"exefoo=a,b\""}},
        {"a shortcut without its target", "shortcut=%DESKTOP%\\Linora\n",
         {L"Brevant.INF line 1: the installer does not accept \"shortcut=%DESKTOP%\\Linora\""}},
        {"a copy of a missing file", good + "copy=data\\gone.txt\r\n",
         {L"Brevant.INF line 6: copy=data\\gone.txt: the file is not in the package folder"}},
        {"a copy that leaves the folder", "copy=..\\..\\Windows\\evil.dll\r\ncopy=C:\\evil.dll\r\n",
         {L"Brevant.INF line 1: copy=..\\..\\Windows\\evil.dll: the path leaves the package folder",
          L"Brevant.INF line 2: copy=C:\\evil.dll: the path leaves the package folder"}},
        {"a line over 1023 bytes", "log=" + std::string(1020, 'x') + "\r\n",
         {L"Brevant.INF line 1: the line is longer than 1023 bytes"}},
        {"a line of 1023 bytes", "log=" + std::string(1019, 'x') + "\r\n", {}},
        {"a NUL byte", std::string("id=P\0copy=gone.txt\r\n", 20), {L"Brevant.INF line 1: the line holds a NUL byte"}},
    };
    for (const scenario &s : scenarios) {
        std::vector<std::wstring> printed;
        // Problems are compared in the order CheckInfoLines returns them, each as DescribeProblem
        // prints it.
        for (const info_problem &p : CheckInfoLines(s.bytes, in_folder)) printed.push_back(DescribeProblem(p));
        std::vector<std::string> got, expected;
        for (const auto &p : printed) got.push_back(utf8(p));
        for (const auto &p : s.problems) expected.push_back(utf8(p));
        EXPECT_EQ(got, expected) << s.name;
    }
}

TEST(AnswerLines, OfferThePackage) {
    // Size and hash go into the lines unchanged. The url is the base plus the package name because
    // the base ends in '/'.
    EXPECT_EQ(utf8(AnswerLines(L"時刻表 2026年12月", PackageUrl(L"http://h/p/", L"P2026.exe"), 1042694,
                               std::string(64, 'a'))),
              utf8(L"title=時刻表 2026年12月\r\nurl=http://h/p/P2026.exe\r\nsize=1042694\r\nsha256=" +
                   std::wstring(64, L'a') + L"\r\n"));
    // A base not ending in '/' is used exactly as given, and the package name is not added.
    EXPECT_EQ(PackageUrl(L"http://h/dl.cgi?f=P.exe", L"P2026.exe"), L"http://h/dl.cgi?f=P.exe");
}

}  // namespace
