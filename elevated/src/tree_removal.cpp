#include "tree_removal.h"

#include <winternl.h>

#include "admin_folder.h"
#include "open_in_folder.h"

namespace elevated {

namespace {

DWORD attributes_of(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return tag.FileAttributes;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) return info.dwFileAttributes;
    return INVALID_FILE_ATTRIBUTES;
}

// The entry itself, never what a link points at, opened by its name in the
// folder held as parent (by its full path for the top, which has none
// held): a folder turned into a link after it was checked and held leads
// nowhere, since nothing is looked up through its path again. pin: others
// may read the entry but not write it, rename or delete it while the handle
// is held.
unique_handle open_entry(HANDLE parent, const std::wstring &path, DWORD access, bool pin) {
    access |= FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    const DWORD share = pin ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (!parent)
        return unique_handle(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    open_request request;
    request.access = access;
    request.share = share;
    request.disposition = FILE_OPEN;
    request.options = FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT;
    return OpenInFolder(parent, path.substr(path.find_last_of(L'\\') + 1), request);
}

// Marks the opened entry for deletion; it goes when its last handle closes.
// A read-only file is made writable first, through a second handle on the
// same entry (asked for only then: deleting may be allowed where changing
// attributes is not).
bool delete_through(HANDLE parent, HANDLE h, const std::wstring &path, DWORD attributes) {
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        unique_handle writable = open_entry(parent, path, FILE_WRITE_ATTRIBUTES, false);
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
        if (writable && !(attributes_of(writable.get()) & FILE_ATTRIBUTE_REPARSE_POINT))
            SetFileInformationByHandle(writable.get(), FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

class remover {
public:
    explicit remover(const removal_notes &notes) : notes_(notes) {}

    // path's entry; found: its attributes from the search; parent: the held
    // folder it is in (none for the top).
    bool remove(HANDLE parent, const std::wstring &path, DWORD found) {
        unique_handle look = open_with_retry(parent, path, 0, false);
        if (!look) return gone_or_failed(path, (found & FILE_ATTRIBUTE_DIRECTORY) != 0);
        entry_kind kind = ClassifyEntry(found, attributes_of(look.get()));
        look.reset();
        bool clean = true;
        if (kind == entry_kind::folder) {
            // Held while we are inside, so it stays this folder; asked again through that handle.
            unique_handle pin = open_with_retry(parent, path, FILE_LIST_DIRECTORY, true);
            kind = pin ? ClassifyEntry(found, attributes_of(pin.get())) : entry_kind::link;
            if (kind == entry_kind::folder) clean = remove_content(pin.get(), path);
        }
        const bool folder = kind != entry_kind::file;
        // Whatever is there now goes itself: a link put in meanwhile is not followed.
        unique_handle h = open_with_retry(parent, path, DELETE, false);
        if (!h) return gone_or_failed(path, folder) && clean;
        const DWORD own = attributes_of(h.get());
        if ((found & FILE_ATTRIBUTE_REPARSE_POINT) && own != INVALID_FILE_ATTRIBUTES && !(own & FILE_ATTRIBUTE_REPARSE_POINT)) {
            // The system opened what the link points at (Wine does): that is never ours to delete.
            h.reset();
            if (notes_.failed) notes_.failed(path, folder, ERROR_NOT_A_REPARSE_POINT);
            return false;
        }
        if (delete_through(parent, h.get(), path, own)) {
            h.reset();
            if (notes_.removed) notes_.removed(path, folder);
            return clean;
        }
        DWORD error = GetLastError();
        h.reset();
        if (notes_.failed) notes_.failed(path, folder, error);
        return false;
    }

    // After a failed opening: true when the entry is gone.
    bool gone_or_failed(const std::wstring &path, bool folder) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
        if (notes_.failed) notes_.failed(path, folder, error);
        return false;
    }

    // The names are looked up by the folder's path; each is then opened
    // through the folder's held handle.
    bool remove_content(HANDLE held, const std::wstring &folder) {
        bool clean = true;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            clean = remove(held, path, found.dwFileAttributes) && clean;
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return clean;
    }

    // A program that has just ended may still hold its file for a moment.
    unique_handle open_with_retry(HANDLE parent, const std::wstring &path, DWORD access, bool pin) {
        const DWORD start = GetTickCount();
        for (;;) {
            unique_handle h = open_entry(parent, path, access, pin);
            if (h) return h;
            DWORD error = GetLastError();
            if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return h;
            if (GetTickCount() - start >= notes_.retry_ms) return h;
            Sleep(100);
            SetLastError(error);
        }
    }

private:
    const removal_notes &notes_;
};

}  // namespace

entry_kind ClassifyEntry(DWORD find_attributes, DWORD handle_attributes) {
    const DWORD either = find_attributes | (handle_attributes == INVALID_FILE_ATTRIBUTES ? 0 : handle_attributes);
    if (either & FILE_ATTRIBUTE_REPARSE_POINT) return entry_kind::link;
    const bool found_folder = (find_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool own_folder = handle_attributes != INVALID_FILE_ATTRIBUTES && (handle_attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (found_folder && own_folder) return entry_kind::folder;
    // Swapped between the search and the opening: neither followed nor entered.
    if (found_folder || own_folder) return entry_kind::link;
    return entry_kind::file;
}

bool RemoveTree(const std::wstring &folder, const removal_notes &notes) {
    return remover(notes).remove(nullptr, folder, FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace elevated
