// What a path really names once it is open: links followed by the system,
// not by reading the text.
#pragma once

#include <windows.h>

#include <string>

#include "admin_folder.h"

namespace elevated {

// The full path the system resolved for an open file or folder, in plain
// form (no "\\?\" prefix; "\\?\UNC\" as "\\"); "" when it cannot say.
std::wstring FinalPathOf(HANDLE h);
// A resolved path in plain form.
std::wstring PlainPath(const std::wstring &final_path);

// Whether two paths name one file or folder, however each is spelt (short
// names, a link on the way, "\\?\"): the same entry on the same volume, by
// the 128-bit identity where the platform has it (file indexes of 64 bits
// are not unique on every file system). An identity of zero, which some
// network shares give every file, says nothing: false.
bool SameEntry(const std::wstring &a, const std::wstring &b);

// Whether path lies inside folder, both resolved plain paths, case aside;
// the folder itself does not count.
bool ResolvedInside(const std::wstring &folder, const std::wstring &path);

// The nearest folder of a target path that exists, as the system resolves it.
struct nearest_folder {
    unique_handle held;       // empty when refused
    bool own = false;         // the held folder is the target's own folder
    std::wstring folder;      // the target's nearest existing folder, as text
    std::wstring resolved;    // where the system resolved it
    std::wstring destination; // the destination resolved
};

// For a target inside destination (both full paths; the text is assumed
// checked already): its nearest existing folder, opened with links followed
// and held only when it resolves to destination itself or inside it. Held
// without delete sharing, it can be neither renamed nor replaced, and no
// folder above it renamed, until the handle goes: what was checked is what
// the operation then works in.
nearest_folder HoldNearestFolder(const std::wstring &destination, const std::wstring &target);

// A log file in a folder others may write in, opened for appending by an
// elevated process only when it is a plain file: not a link of any kind, not
// one of several names of one file (a hard link to a file elsewhere), and
// the file its path names once resolved. Empty otherwise.
unique_handle OpenForAppend(const std::wstring &path);

}  // namespace elevated
