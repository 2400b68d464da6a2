// Removal of a folder with all it holds, which never leaves that folder:
// each entry is opened without following links, a link (junction, symbolic
// link, any reparse point) is removed itself, and what is in a folder is
// opened through the folder's held handle, so a folder turned into a link
// after it was checked leads nowhere.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace elevated {

enum class entry_kind { file, folder, link };

// What an entry is, from what the search said and what its own handle,
// opened without following links, says (handle_attributes
// INVALID_FILE_ATTRIBUTES when it could not be asked): a reparse point by
// either counts as a link; a folder only when both agree.
entry_kind ClassifyEntry(DWORD find_attributes, DWORD handle_attributes);

struct removal_notes {
    // An entry removed, or one that could not be (error the system's code).
    std::function<void(const std::wstring &path, bool folder)> removed;
    std::function<void(const std::wstring &path, bool folder, DWORD error)> failed;
    // How long to keep trying an entry that is still in use (a program that has just ended).
    DWORD retry_ms = 0;
};

// Removes folder (a full path) and all it holds; false when something stayed.
bool RemoveTree(const std::wstring &folder, const removal_notes &notes = {});

}  // namespace elevated
