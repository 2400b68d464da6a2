/*
 * Makes, opens, lists and renames entries by a single name relative to a folder handle that is
 * already open, through the kernel's native calls, so no path text is looked up. Each of the three
 * operations first passes the name through IsPlainName, so no separator, stream, drive or ".."
 * reaches the kernel. Native failures become last-error codes through RtlNtStatusToDosError,
 * except in ListedAttributes, which answers INVALID_FILE_ATTRIBUTES instead. Handles opened here
 * are owned by unique_handle.
 */
#include "open_in_folder.h"

#include <winternl.h>

#include <cstring>
#include <vector>

// Not declared by the platform's user-mode headers.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apc, PVOID apc_context, PIO_STATUS_BLOCK status,
                                              PVOID information, ULONG length, FILE_INFORMATION_CLASS information_class,
                                              BOOLEAN single_entry, PUNICODE_STRING name, BOOLEAN restart);

namespace elevated {

bool IsPlainName(const std::wstring &name) {
    if (name.empty() || name == L"." || name == L".." || name.size() > 255) return false;
    for (wchar_t c : name)
        if (c < 0x20 || wcschr(L"\\/:*?\"<>|", c)) return false;
    return true;
}

unique_handle OpenInFolder(HANDLE folder, const std::wstring &name, const open_request &request) {
    if (!folder || !IsPlainName(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return unique_handle();
    }
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t *>(name.c_str());
    // Length counts bytes and no terminator; the 255-character cap keeps it at most 510, well
    // inside a USHORT.
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    // With folder as root, the name is resolved in the folder that handle holds, even after that
    // folder is renamed; descriptor matters only when the entry is made.
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, request.descriptor);
    IO_STATUS_BLOCK status{};
    HANDLE h = nullptr;
    // FILE_SYNCHRONOUS_IO_NONALERT needs SYNCHRONIZE access on the handle, so it is always added.
    const NTSTATUS result =
        NtCreateFile(&h, request.access | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL, request.share,
                     request.disposition, request.options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result < 0) {
        SetLastError(RtlNtStatusToDosError(result));
        return unique_handle();
    }
    return unique_handle(h);
}

DWORD ListedAttributes(HANDLE folder, const std::wstring &name) {
    if (!folder || !IsPlainName(name)) return INVALID_FILE_ATTRIBUTES;  // a plain name holds no wildcard
    // A listing of its own: a handle keeps the first name it was asked to
    // list for, whatever a later call asks.
    UNICODE_STRING none{};
    OBJECT_ATTRIBUTES attributes;
    // An empty name relative to folder reopens the folder itself, here with the list access the
    // caller's handle may lack.
    InitializeObjectAttributes(&attributes, &none, 0, folder, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE listing = nullptr;
    if (NtCreateFile(&listing, FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &status, nullptr, 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                     FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0) < 0)
        return INVALID_FILE_ATTRIBUTES;
    unique_handle held(listing);
    UNICODE_STRING mask;
    mask.Buffer = const_cast<wchar_t *>(name.c_str());
    mask.Length = mask.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    // Room for one entry of up to 512 characters, twice the longest plain name, aligned for the
    // structure's 64-bit fields.
    alignas(8) unsigned char buffer[sizeof(FILE_DIRECTORY_INFORMATION) + 512 * sizeof(wchar_t)];
    // One entry only, and the scan restarted, with name as the mask.
    if (NtQueryDirectoryFile(listing, nullptr, nullptr, nullptr, &status, buffer, sizeof buffer, FileDirectoryInformation, TRUE,
                             &mask, TRUE) < 0)
        return INVALID_FILE_ATTRIBUTES;
    const auto *entry = reinterpret_cast<const FILE_DIRECTORY_INFORMATION *>(buffer);
    const std::wstring listed(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
    // An entry the mask matched under some other name is refused: the listed name must equal name,
    // case aside.
    if (CompareStringOrdinal(listed.c_str(), -1, name.c_str(), -1, TRUE) != CSTR_EQUAL) return INVALID_FILE_ATTRIBUTES;
    return entry->FileAttributes;
}

bool MoveIntoFolder(HANDLE file, HANDLE folder, const std::wstring &name, bool replace) {
    if (!file || !folder || !IsPlainName(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const ULONG length = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + length);
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = folder;  // the name is looked up in this folder, not through any path
    info->FileNameLength = length;
    std::memcpy(info->FileName, name.data(), length);
    IO_STATUS_BLOCK status{};
    const NTSTATUS result = NtSetInformationFile(file, &status, info, static_cast<ULONG>(buffer.size()),
                                                 static_cast<FILE_INFORMATION_CLASS>(FileRenameInformation));
    if (result < 0) {
        SetLastError(RtlNtStatusToDosError(result));
        return false;
    }
    return true;
}

}  // namespace elevated
