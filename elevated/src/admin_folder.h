// Folders for elevated work that only administrators can change, and the
// handles that keep a checked file or folder from being swapped while it is
// in use.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace elevated {

// A kernel handle, closed when it goes.
class unique_handle {
public:
    unique_handle() = default;
    explicit unique_handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    unique_handle(unique_handle &&o) noexcept : h_(o.release()) {}
    unique_handle &operator=(unique_handle &&o) noexcept {
        reset(o.release());
        return *this;
    }
    unique_handle(const unique_handle &) = delete;
    unique_handle &operator=(const unique_handle &) = delete;
    ~unique_handle() { reset(); }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr) {
        if (h_) CloseHandle(h_);
        h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
    }

private:
    HANDLE h_ = nullptr;
};

// The access list of a folder for elevated work, in the platform's
// descriptor language: SYSTEM and Administrators full control, inherited by
// everything made inside, protected from the parent's entries; the owner
// (OWNER RIGHTS) may read, but has no implicit right to change the list, so
// a user who created the folder cannot take it back.
extern const wchar_t kAdministratorsOnly[];

// Whether a descriptor lets nobody but SYSTEM and Administrators change
// anything: its list is present and protected, it limits the owner's
// implicit rights, and no entry that allows writing, deleting or a change of
// owner or list names anyone else.
bool OnlyAdministratorsMayChange(PSECURITY_DESCRIPTOR descriptor);

// The access list a folder for elevated work is made with, in the
// descriptor language: kAdministratorsOnly, and with a creator (a SID in the
// descriptor language) an entry that lets that user add files and read.
std::wstring DescriptorFor(const std::wstring &creator);

// A folder made anew (it must not exist) with kAdministratorsOnly. With
// creator_adds, the user of this process may also add files to it (not
// replace or delete them) until Lock: for a non-administrator who prepares a
// folder for an elevated process. The folder is made and opened in one step,
// and its handle is held without delete sharing, so that the folder can be
// neither renamed nor replaced while held.
class admin_folder {
public:
    bool Create(const std::wstring &path, bool creator_adds);
    const std::wstring &path() const { return path_; }
    // The folder's path as the system resolved it through the handle, with
    // no link on the way: what a path given to another process or function
    // must be, since the text path may lead through a link (a %TEMP% that
    // is a junction) that can be turned elsewhere meanwhile. Folders above
    // a held folder cannot be renamed, so this path stays the folder's.
    const std::wstring &resolved() const { return resolved_; }
    HANDLE handle() const { return handle_.get(); }
    // The held handle, for a caller that holds the folder from here on.
    unique_handle TakeHold() { return std::move(handle_); }

    // A new file in the folder, written through a handle that others may only
    // read: nobody can change or delete it while the handle is held.
    unique_handle NewFile(const std::wstring &name) const;

    // Takes every right but the administrators' away again and checks that
    // the folder holds exactly these names (one level; others were planted
    // while users could add).
    bool Lock(const std::vector<std::wstring> &names);

    // Gives the creator back the right to remove the folder and all in it
    // (through the handle, which keeps the right to change the list): for a
    // folder that is given up without the elevated process it was made for.
    bool Unlock();

    // Closes the handle; the folder stays.
    void Release() { handle_.reset(); }

private:
    bool set_list(const std::wstring &descriptor_text);
    std::wstring path_, resolved_;
    unique_handle handle_;
};

// A handle on a folder (never on what a link points at) that others may
// read and write in, but that keeps the folder itself from being renamed,
// removed or replaced while held. extra: further rights on it.
unique_handle HoldFolder(const std::wstring &path, DWORD extra = 0);

// Copies what from holds, from where it stands, into to (both synchronous
// handles), calling each_block (when given) after every block written; 0,
// or the system's error code.
DWORD CopyData(HANDLE from, HANDLE to, void (*each_block)(void *) = nullptr, void *context = nullptr);

// Copies a file through handles: from, read shared for reading only; to,
// a handle from admin_folder::NewFile. False when anything fails.
bool CopyInto(const std::wstring &from, HANDLE to);

// Whether the folder's direct entries are exactly these names (case aside),
// each a plain file (no folder, no link).
bool HoldsExactly(const std::wstring &folder, const std::vector<std::wstring> &names);

// True when this process's token is a member of the local Administrators group.
bool IsAdministrator();

}  // namespace elevated
