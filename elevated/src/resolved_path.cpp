#include "resolved_path.h"

#include <winternl.h>

#include <cstring>
#include <cwchar>

#include "open_in_folder.h"

namespace elevated {

std::wstring PlainPath(const std::wstring &path) {
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
    return path;
}

std::wstring FinalPathOf(HANDLE h) {
    std::wstring out(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (!n) return L"";
        if (n < out.size()) {
            out.resize(n);
            return PlainPath(out);
        }
        out.assign(n + 1, L'\0');
    }
    return L"";
}

bool SameEntry(const std::wstring &a, const std::wstring &b) {
    struct identity {
        unsigned long long volume = 0;
        unsigned char id[16] = {};
    } ids[2];
    const std::wstring *paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        if (paths[i]->empty()) return false;
        unique_handle h(CreateFileW(paths[i]->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION info;
        if (!h || !GetFileInformationByHandle(h.get(), &info)) return false;
        // FILE_ID_INFO (class 18, Windows 8 on): the headers offer it only to programs that require Windows 8.
        struct {
            ULONGLONG volume;
            BYTE id[16];
        } wide{};
        if (GetFileInformationByHandleEx(h.get(), static_cast<FILE_INFO_BY_HANDLE_CLASS>(18), &wide, sizeof wide)) {
            ids[i].volume = wide.volume;
            std::memcpy(ids[i].id, wide.id, sizeof ids[i].id);
        } else {
            ids[i].volume = info.dwVolumeSerialNumber;
            std::memcpy(ids[i].id, &info.nFileIndexLow, 4);
            std::memcpy(ids[i].id + 4, &info.nFileIndexHigh, 4);
        }
        static const unsigned char zero[16] = {};
        if (!std::memcmp(ids[i].id, zero, sizeof zero)) return false;
    }
    return ids[0].volume == ids[1].volume && !std::memcmp(ids[0].id, ids[1].id, sizeof ids[0].id);
}

bool ResolvedInside(const std::wstring &folder, const std::wstring &path) {
    std::wstring base = folder;
    while (!base.empty() && base.back() == L'\\') base.pop_back();
    if (base.empty() || path.size() <= base.size() + 1 || path[base.size()] != L'\\') return false;
    return _wcsnicmp(path.c_str(), base.c_str(), base.size()) == 0;
}

namespace {

// The long form of a full path (short "PROGRA~1" parts spelled out), where it exists.
std::wstring long_full_path(const std::wstring &path) {
    wchar_t full[MAX_PATH * 2], long_form[MAX_PATH * 2];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
    if (!n || n >= MAX_PATH * 2) return L"";
    DWORD m = GetLongPathNameW(full, long_form, MAX_PATH * 2);
    return m && m < MAX_PATH * 2 ? long_form : full;
}

bool resolves_to(HANDLE h, const std::wstring &expected) {
    const std::wstring resolved = FinalPathOf(h);
    return !resolved.empty() && !expected.empty() && _wcsicmp(resolved.c_str(), expected.c_str()) == 0;
}

// A folder opened, links followed, and held without delete sharing (a
// handle that may only read attributes would hold nothing: sharing is
// checked only for handles that may read or write data or delete).
unique_handle hold(const std::wstring &path) {
    return unique_handle(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

nearest_folder HoldNearestFolder(const std::wstring &destination, const std::wstring &target) {
    nearest_folder out;
    unique_handle destination_held = hold(destination);
    if (destination_held) out.destination = FinalPathOf(destination_held.get());
    auto trimmed = [](std::wstring path) {
        while (!path.empty() && path.back() == L'\\') path.pop_back();
        return path;
    };
    const std::wstring base_text = trimmed(destination);
    std::wstring folder = target;
    for (bool first = true; !out.destination.empty(); first = false) {
        const std::size_t slash = folder.find_last_of(L'\\');
        if (slash == std::wstring::npos) break;
        folder.resize(slash);
        out.folder = folder;
        out.own = first;
        if (_wcsicmp(trimmed(folder).c_str(), base_text.c_str()) == 0) {
            out.resolved = out.destination;
            out.held = std::move(destination_held);  // directly in the destination
            break;
        }
        unique_handle here = hold(folder);
        if (here) {
            out.resolved = FinalPathOf(here.get());
            // No link on the way below the destination either: one that leads
            // elsewhere inside it would pass, yet could be turned while what it
            // leads to is held.
            const std::wstring text = long_full_path(folder), base = trimmed(long_full_path(destination));
            const bool below = !base.empty() && text.size() > base.size() + 1 && text[base.size()] == L'\\' &&
                               _wcsnicmp(text.c_str(), base.c_str(), base.size()) == 0;
            const std::wstring expected = below ? trimmed(out.destination) + text.substr(base.size()) : L"";
            if (ResolvedInside(out.destination, out.resolved) &&
                CompareStringOrdinal(out.resolved.c_str(), -1, expected.c_str(), -1, TRUE) == CSTR_EQUAL)
                out.held = std::move(here);
            break;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) break;  // made by the operations
    }
    return out;
}

unique_handle OpenForAppend(const std::wstring &path) {
    // The folder first, then the file made or opened through the folder's
    // handle: a file is not even made where a link would put it, and the
    // folder checked is the folder written in.
    const std::wstring full = long_full_path(path);
    const std::size_t slash = full.find_last_of(L'\\');
    if (slash == std::wstring::npos) return unique_handle();
    std::wstring folder = full.substr(0, slash);
    if (folder.size() == 2) folder += L'\\';  // a drive's root
    unique_handle parent(CreateFileW(folder.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!parent || !resolves_to(parent.get(), folder)) return unique_handle();
    open_request request;
    request.access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES;
    request.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    request.disposition = FILE_OPEN_IF;
    request.options = FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT;
    unique_handle h = OpenInFolder(parent.get(), full.substr(slash + 1), request);
    if (!h) return h;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) || info.nNumberOfLinks != 1 ||
        !resolves_to(h.get(), long_full_path(path)))
        return unique_handle();
    return h;
}

}  // namespace elevated
