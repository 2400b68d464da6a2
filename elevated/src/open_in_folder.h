// Files and folders made or opened by name inside a folder that is already
// open: what was checked through the folder's handle is the folder used, and
// no path text is looked up a second time.
#pragma once

#include <windows.h>

#include <string>

#include "admin_folder.h"

namespace elevated {

// How to open an entry, in the terms of the kernel's create call.
struct open_request {
    ACCESS_MASK access = 0;
    ULONG share = 0;
    ULONG disposition = 0;  // FILE_CREATE, FILE_OPEN, FILE_OPEN_IF (winternl.h)
    ULONG options = 0;      // FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE, FILE_OPEN_REPARSE_POINT...
    // For a new entry: its access list. The handle made together with the
    // entry has the access asked for, whatever the list grants later opens.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
};

// Whether name names one entry directly inside a folder: not empty, no
// separator, no stream or drive (":"), not "." or "..", and free of the
// characters the system refuses in names.
bool IsPlainName(const std::wstring &name);

// The entry name inside the folder open as folder (any handle on it), as the
// request says; synchronous I/O. Empty, with the last error set, when the name
// is not plain or the system refuses.
unique_handle OpenInFolder(HANDLE folder, const std::wstring &name, const open_request &request);

// The attributes that the listing of the folder open as folder (with list
// access, synchronous) gives for the entry name; INVALID_FILE_ATTRIBUTES
// when there is none. The listing says "link" where opening the entry may
// not (Wine opens what a link leads to even when asked for the link).
DWORD ListedAttributes(HANDLE folder, const std::wstring &name);

// Gives the file open as file (with DELETE access) the name `name` in the
// folder open as folder, in one step; with replace, whatever has that name
// goes (a file, or a link itself, never what a link leads to). Nothing is
// written into a file that is there: a second name of a file elsewhere
// only loses that name. False, with the last error set, otherwise.
bool MoveIntoFolder(HANDLE file, HANDLE folder, const std::wstring &name, bool replace);

}  // namespace elevated
