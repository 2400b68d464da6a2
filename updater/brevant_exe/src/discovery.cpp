/* Reading the info file, and finding and checking the destinations. */
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include "brevant_log.h"
#include "messages.h"
#include "product_registry.h"
#include "rules.h"
#include "steps.h"

// Copies the known folder's path into the caller's buffer only when it fits with its terminator;
// otherwise the buffer is left untouched and the HRESULT becomes the last error. The shell's
// string is freed either way, and CoTaskMemFree accepts NULL. It is passed to ParseInfoText as its
// folder lookup.
BOOL KnownFolder(const GUID *id, wchar_t (&path)[MAX_PATH]) {
    wchar_t *found = NULL;
    HRESULT hr = SHGetKnownFolderPath(*id, 0, NULL, &found);
    BOOL ok = SUCCEEDED(hr) && found && wcslen(found) < MAX_PATH;
    if (ok) wcscpy(path, found);
    else SetLastError((DWORD)hr);
    CoTaskMemFree(found);
    return ok;
}

// Reads the whole file into memory and hands the bytes to ParseInfoText, which fills info;
// user_type is passed through unchanged. FALSE when the file cannot be opened or read, memory runs
// out, or parsing fails.
BOOL ReadInfoFile(const wchar_t *path, install_info *info, int user_type) {
    const char *tag = "ReadInfoFile";
    LOGT(tag, L"Started: pszFileName=\"%s\"", path);
    /* Read whole and as bytes: the lines' limits and encoding are checked on
       what is in the file, not on what the C runtime's text mode makes of it. */
    FILE *f = open_logged(tag, path, L"rb");
    if (!f) return FALSE;
    char *bytes = NULL;
    size_t size = 0;
    BOOL ok = TRUE;
    // The buffer grows by 64 KiB per round, and the loop stops at the first short read. For a 100
    // 000-byte file, round one reads 65 536; round two grows the buffer to 131 072 and reads 34
    // 464, so size ends at 100 000. An empty file leaves size 0 with a 64 KiB buffer.
    for (;;) {
        char *grown = (char *)realloc(bytes, size + 65536);
        // On a failed realloc the old block stays in bytes and is freed below.
        if (!grown) {
            ok = FALSE;
            break;
        }
        bytes = grown;
        size_t n = fread(bytes + size, 1, 65536, f);
        size += n;
        if (n < 65536) {
            // A short read means end of file unless the stream's error flag says otherwise.
            ok = !ferror(f);
            break;
        }
    }
    fclose(f);
    if (!ok) LOGT(tag, L"File \"%s\" could not be read.", path);
    // Skipped when reading failed, so ParseInfoText only ever sees the complete contents.
    ok = ok && ParseInfoText(bytes, size, info, user_type, KnownFolder);
    free(bytes);
    if (ok)
        LOGT(tag, L"Successful: pInfo={id=\"%s\", kakunin=\"%s\", install=\"%s\", success_message=\"%s\", post_processing=\"%s\"}",
             info->id ? info->id : L"", info->kakunin ? info->kakunin : L"", info->install ? info->install : L"",
             info->success ? info->success : L"", info->post ? info->post : L"");
    return ok;
}

// TRUE when the folder holds JR_IDX.DAT and the 7 bytes at offset 72, parsed by atof, give a
// version that VersionMatchesTargets accepts against the info file's targets.
BOOL IsTarget(const wchar_t *folder, const list *targets) {
    const char *tag = "IsTarget";
    LOGT(tag, L"Started: pszPath=\"%s\"", folder);
    wchar_t path[MAX_PATH];
    if (!PathCombineW(path, folder, L"JR_IDX.DAT")) return FALSE;
    FILE *f = open_logged(tag, path, L"rb");
    if (!f) return FALSE;
    // Eight zeroed slots for seven bytes, so the text stays terminated for atof.
    char text[8] = {0};
    // A file shorter than 79 bytes fails this read and so is never a target.
    BOOL whole = fseek(f, 72, SEEK_SET) == 0 && fread(text, 1, 7, f) == 7;
    fclose(f);
    if (!whole) {  /* no version to compare: not a target */
        LOGT(tag, L"Failure.");
        return FALSE;
    }
    double version = atof(text);
    // An info file with no targets matches nothing.
    if (!targets->count) {
        LOGT(tag, L"Failure.");
        return FALSE;
    }
    return VersionMatchesTargets(version, targets);
}

// Appends a copy of folder unless an entry equal to it, ignoring case, is already there; a
// duplicate counts as success. FALSE only when the copy or the list node cannot be allocated. The
// list owns the copies, which are freed with text_free.
static BOOL add_destination(list *destinations, const wchar_t *folder) {
    for (const list_node *n = destinations->head; n; n = n->next)
        if (_wcsicmp((const wchar_t *)n->item, folder) == 0) return TRUE;
    wchar_t *copy = text_dup(folder);
    return copy && list_append(destinations, copy);
}

// Enables the browser's OK button only for a file-system folder that contains ZENTA.DLL; a
// selection with no path, such as a virtual folder, disables it.
static int CALLBACK browse_callback(HWND window, UINT message, LPARAM l, LPARAM) {
    if (message == BFFM_SELCHANGED) {
        wchar_t folder[MAX_PATH], marker[MAX_PATH];
        BOOL ok = SHGetPathFromIDListW((PCIDLIST_ABSOLUTE)l, folder) && PathCombineW(marker, folder, L"ZENTA.DLL") &&
                  PathFileExistsW(marker);
        SendMessageW(window, BFFM_ENABLEOK, 0, ok);
    }
    return 0;
}

// Fills destinations in three stages, each reached only when the ones before it added nothing.
// First comes the product folder recorded in the registry, if IsTarget accepts it. Then comes the
// info file's install folder, and last a folder the user picks. destinations may stay empty.
void GetDstPath(const list *targets, list *destinations, const wchar_t *install) {
    const char *tag = "GetDstPath";
    LOGT(tag, L"Started: install=\"%s\"", install ? install : L"");
    HKEY key;
    LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key);
    if (r != ERROR_SUCCESS) {
        LOGT(tag, L"RegOpenKeyEx() failed. [%d]", (int)r);
    } else {
        wchar_t folder[513] = {0};
        // 1024 bytes is 512 wide characters, which leaves folder[512] outside what the query may
        // write.
        DWORD type = 0, size = 1024;
        r = RegQueryValueExW(key, kProductPathValue, NULL, &type, (BYTE *)folder, &size);
        RegCloseKey(key);
        if (r != ERROR_SUCCESS) {
            LOGT(tag, L"RegQueryValueEx() failed. [%d]", (int)r);
        } else {
            // Registry strings need not end in a terminator, so the last slot is forced to one.
            folder[512] = L'\0';
            LOGT(tag, L"RegQueryValueEx() succeeded. [lpType=%u, lpData=\"%s\", lpcbData=%u]", type, folder, size);
            PathRemoveBackslashW(folder);
            // A recorded folder that fails the check is skipped without a message.
            if (IsTarget(folder, targets)) add_destination(destinations, folder);
        }
    }
    // The install folder is created if missing and taken without IsTarget; a folder that cannot be
    // made is dropped.
    if (!destinations->count && install) {
        int made = SHCreateDirectory(NULL, install);
        if (made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS) add_destination(destinations, install);
    }
    if (destinations->count) return;
    // No is the default button, and any answer but Yes ends the search with no destination.
    if (MessageBoxW(NULL, MSG_ASK_FOLDER, CAPTION_CONFIRM, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) != IDYES) return;
    // Repeats until the user picks a folder that passes IsTarget or cancels; each rejected folder
    // gets an error box that names it.
    for (;;) {
        BROWSEINFOW browse = {};
        browse.lpszTitle = MSG_BROWSE_TITLE;
        browse.lpfn = browse_callback;
        PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
        if (!chosen) return;
        wchar_t folder[MAX_PATH];
        BOOL got = SHGetPathFromIDListW(chosen, folder);
        CoTaskMemFree(chosen);
        if (!got) return;
        PathRemoveBackslashW(folder);
        if (IsTarget(folder, targets)) {
            LOGT(tag, L"Installation location \"%s\" specified by user.", folder);
            add_destination(destinations, folder);
            return;
        }
        wchar_t message[MAX_PATH + 64];
        swprintf(message, MAX_PATH + 64, L"%ls%ls", folder, MSG_NOT_APPLICABLE);
        MessageBoxW(NULL, message, CAPTION_ERROR, MB_ICONERROR);
    }
}

// Checks every destination against every copy operation whose argument ends in .dll or .exe,
// ignoring case. For each one it opens the existing target for writing to see whether another
// process holds it. Only a sharing or lock violation stops the check with FALSE; a missing file or
// any other open error passes. Empty lists return TRUE.
BOOL CheckFile(const list *destinations, const list *operations) {
    const char *tag = "CheckFile";
    for (const list_node *d = destinations->head; d; d = d->next) {
        for (const list_node *o = operations->head; o; o = o->next) {
            const install_op *op = (const install_op *)o->item;
            const wchar_t *ext = PathFindExtensionW(op->arg);
            if (op->type != OP_COPY || (_wcsicmp(ext, L".dll") != 0 && _wcsicmp(ext, L".exe") != 0)) continue;
            // Looked up again for each such file: if a window of this class exists, the code waits
            // up to 15 seconds for its owning process to exit before trying the target.
            HWND planner = FindWindowW(L"LinoraShadowWindowClass", NULL);
            if (planner) {
                DWORD pid = 0;
                GetWindowThreadProcessId(planner, &pid);
                HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
                if (process) {
                    WaitForProcessExit(process, 15000, NULL);
                    CloseHandle(process);
                }
            }
            wchar_t path[MAX_PATH];
            /* A path outside the destination is not opened here: its copy fails. */
            if (!JoinInside((const wchar_t *)d->item, op->arg, path)) continue;
            // Read and write sharing are allowed, so only a process that holds the file without
            // sharing it, or locks a range of it, makes this fail.
            HANDLE h = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, NULL);
            if (h == INVALID_HANDLE_VALUE) {
                DWORD error = GetLastError();
                if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
                    LOGT(tag, L"CreateFile(\"%s\") failed. [%u]", path, error);
                    return FALSE;
                }
            } else {
                CloseHandle(h);
            }
        }
    }
    return TRUE;
}

// Returns the size of an existing file, or 0 when it cannot be opened or sized, so a file not yet
// at the destination counts as empty.
ULONGLONG getFileSize(const wchar_t *path) {
    const char *tag = "getFileSize";
    LOGT(tag, L"Started: pszPath=\"%s\"", path);
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        LOGT(tag, L"CreateFile(\"%s\") failed. [%u]", path, GetLastError());
        return 0;
    }
    LARGE_INTEGER size;
    ULONGLONG result = 0;
    if (GetFileSizeEx(h, &size)) {
        LOGT(tag, L"GetFileSizeEx() succeeded. [%lld]", size.QuadPart);
        result = (ULONGLONG)size.QuadPart;
    } else {
        LOGT(tag, L"GetFileSizeEx() failed. [%u]", GetLastError());
    }
    CloseHandle(h);
    return result;
}

// Returns the bytes that copying src over dst would add, summed recursively as each file's source
// size less the size of the file of that name at dst. A 10 000-byte file replacing a 4 000-byte
// one adds 6 000; a 3 000-byte file replacing a 5 000-byte one adds −2 000. The total may
// therefore be zero or negative.
LONGLONG getNecessarySpaceDir(const wchar_t *src, const wchar_t *dst) {
    const char *tag = "getNecessarySpaceDir";
    LOGT(tag, L"Started: pszSrcPath=\"%s\", pszDstPath=\"%s\"", src, dst);
    wchar_t pattern[MAX_PATH];
    LONGLONG sum = 0;
    if (!PathCombineW(pattern, src, L"*.*")) return 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        LOGT(tag, L"FindFirstFile(\"%s\") failed. [%u]", pattern, GetLastError());
    } else {
        do {
            // Skips the entries for the folder itself and its parent, which would otherwise
            // recurse without end.
            if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
            wchar_t s[MAX_PATH], d[MAX_PATH];
            if (!PathCombineW(s, src, found.cFileName) || !PathCombineW(d, dst, found.cFileName)) continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                sum += getNecessarySpaceDir(s, d);
            else
                sum += (LONGLONG)(((ULONGLONG)found.nFileSizeHigh << 32) | found.nFileSizeLow) - (LONGLONG)getFileSize(d);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    LOGT(tag, L"Finished: nSize=%lld", sum);
    return sum;
}

// FALSE when, for some destination, the space needed exceeds the free space available to the
// caller on its drive; the first such destination stops the check. A zero or negative need passes,
// as does a drive whose root or free space cannot be found. For example, need 6 000 with 5 000
// free fails.
BOOL checkSpace(const list *destinations, const wchar_t *src) {
    const char *tag = "checkSpace";
    LOGT(tag, L"Started: pszSrcPath=\"%s\"", src);
    for (const list_node *n = destinations->head; n; n = n->next) {
        const wchar_t *dst = (const wchar_t *)n->item;
        LONGLONG need = getNecessarySpaceDir(src, dst);
        wchar_t root[MAX_PATH];
        wcscpy(root, dst);
        ULARGE_INTEGER free_bytes;
        // Cuts the copy down to the drive root for the free-space query.
        if (PathStripToRootW(root) && GetDiskFreeSpaceExW(root, &free_bytes, NULL, NULL) && need > 0 &&
            free_bytes.QuadPart < (ULONGLONG)need) {
            LOGT(tag, L"A copy of \"%s\" requires %lld bytes of free space, but \"%s\" only has %llu bytes free.", src,
                 need, dst, free_bytes.QuadPart);
            return FALSE;
        }
    }
    return TRUE;
}

// Returns 0 when the thread's token, or the process token if the thread has none, passes an access
// check against a descriptor whose only entry grants the Administrators group. Returns 1
// otherwise, including whenever a token, SID, ACL or the check itself fails.
int GetUserType(void) {
    HANDLE token = NULL, duplicate = NULL;
    int type = 1;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_DUPLICATE, TRUE, &token)) {
        // Any thread-token error other than having none ends with 1 at once.
        if (GetLastError() != ERROR_NO_TOKEN || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token))
            return 1;
    }
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = NULL;
    PACL acl = NULL;
    // AccessCheck needs an impersonation token, hence the duplicate.
    if (DuplicateToken(token, SecurityImpersonation, &duplicate) &&
        AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins)) {
        // The size allows for one ACE; its SidStart field already holds the SID's first DWORD,
        // hence the subtraction.
        DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(admins) - sizeof(DWORD);
        acl = (PACL)LocalAlloc(LPTR, acl_size);
        SECURITY_DESCRIPTOR sd;
        if (acl && InitializeAcl(acl, acl_size, ACL_REVISION) && AddAccessAllowedAce(acl, ACL_REVISION, 3, admins) &&
            InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) && SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) &&
            SetSecurityDescriptorOwner(&sd, admins, FALSE) && SetSecurityDescriptorGroup(&sd, admins, FALSE)) {
            GENERIC_MAPPING mapping = {1, 2, 0, 3};
            PRIVILEGE_SET privileges;
            DWORD privileges_size = sizeof privileges, granted = 0;
            BOOL status = FALSE;
            // status is TRUE only when the requested access is granted; a failed call leaves type
            // at 1.
            if (AccessCheck(&sd, duplicate, 1, &mapping, &privileges, &privileges_size, &granted, &status) && status)
                type = 0;
        }
    }
    if (acl) LocalFree(acl);
    if (admins) FreeSid(admins);
    if (duplicate) CloseHandle(duplicate);
    CloseHandle(token);
    return type;
}
