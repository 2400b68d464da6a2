// The builder's checks of a package folder's Brevant.INF, line by line with
// the installer's own line rules, so that each problem names its line.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct info_problem {
    unsigned line;         // 1-based; 0 for the file as a whole
    std::wstring message;  // what is wrong, for the publisher
};

// bytes: the info file as stored; file_exists: whether a file of the package
// folder exists, by its relative name. Finds lines the installer rejects,
// "copy" lines whose file is not in the folder, and "copy" paths that would
// leave the folder.
std::vector<info_problem> CheckInfoLines(const std::string &bytes,
                                         const std::function<bool(const std::wstring &)> &file_exists);

// The text of a problem as the builder prints it.
std::wstring DescribeProblem(const info_problem &p);
