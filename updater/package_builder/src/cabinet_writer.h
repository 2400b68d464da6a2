// Writes a cabinet with the platform's cabinet library (FCI), MSZIP-compressed.
#pragma once

#include <string>
#include <vector>

struct cabinet_member {
    std::wstring source;  // full path of the file to add
    std::wstring name;    // its name in the cabinet, relative, "\" between folders
};

// Creates cabinet (a full path) from the members; error says why not.
bool WriteCabinet(const std::wstring &cabinet, const std::vector<cabinet_member> &members, std::wstring &error);
