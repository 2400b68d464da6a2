#include "admin_folder.h"

#include <aclapi.h>
#include <winternl.h>
#include <sddl.h>

#include <algorithm>
#include <cwctype>

#include "open_in_folder.h"
#include "resolved_path.h"

namespace elevated {

const wchar_t kAdministratorsOnly[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;OW)";

namespace {

// Rights that change a file, a folder or who may use them.
const ACCESS_MASK kChanging = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                              FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != FALSE; }

// A descriptor from the descriptor language, freed with LocalFree.
PSECURITY_DESCRIPTOR descriptor(const std::wstring &text) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &sd, nullptr)) return nullptr;
    return sd;
}

// The token user's SID in the descriptor language.
std::wstring own_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
    unsigned char buffer[256];
    DWORD size = 0;
    std::wstring out;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
        wchar_t *text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, &text)) {
            out = text;
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return out;
}

}  // namespace

bool OnlyAdministratorsMayChange(PSECURITY_DESCRIPTOR sd) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!sd || !GetSecurityDescriptorControl(sd, &control, &revision) ||
        !GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || !dacl)
        return false;  // no list lets everyone in
    if (!(control & SE_DACL_PROTECTED)) return false;
    bool owner_limited = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER *header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void **>(&header))) return false;
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;  // taking away is always fine
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        auto *ace = reinterpret_cast<ACCESS_ALLOWED_ACE *>(header);
        PSID sid = &ace->SidStart;
        const bool administrators = is_well_known(sid, WinLocalSystemSid) || is_well_known(sid, WinBuiltinAdministratorsSid);
        // An entry for the owner that gives it what it may have anyway.
        if (is_well_known(sid, WinCreatorOwnerRightsSid) && !(header->AceFlags & INHERIT_ONLY_ACE))
            owner_limited = true;
        if (!administrators && (ace->Mask & kChanging)) return false;
    }
    return owner_limited;
}

std::wstring DescriptorFor(const std::wstring &creator) {
    std::wstring text = kAdministratorsOnly;
    // Add files and read, nothing more: rights on a handle outlive the lock,
    // so no other process of the creator's may hold one that could change the
    // list, the folder's attributes or what is in it afterwards. A new file's
    // name is checked against the folder's list at every create, so adding
    // ends with the lock.
    if (!creator.empty()) text += L"(A;;0x1200ab;;;" + creator + L")";
    return text;
}

bool admin_folder::Create(const std::wstring &path, bool creator_adds) {
    const std::size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 >= path.size()) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    std::wstring me;
    if (creator_adds && (me = own_sid()).empty()) return false;
    PSECURITY_DESCRIPTOR sd = descriptor(DescriptorFor(me));
    if (!sd) return false;
    // Made and opened in one step, so that this handle is the only one that
    // may ever change the list: the creator's entry does not allow it, and a
    // folder's creator is given the access it asks for whatever the list says.
    std::wstring parent = path.substr(0, slash);
    if (parent.size() == 2) parent += L'\\';  // a drive's root
    unique_handle above(CreateFileW(parent.c_str(), FILE_TRAVERSE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    open_request request;
    request.access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL | WRITE_DAC;
    request.share = FILE_SHARE_READ | FILE_SHARE_WRITE;  // never renamed or removed while held
    request.disposition = FILE_CREATE;                    // a folder that is there already may hold anything
    request.options = FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT;
    request.descriptor = sd;
    if (above) handle_ = OpenInFolder(above.get(), path.substr(slash + 1), request);
    const DWORD error = GetLastError();
    LocalFree(sd);
    if (!handle_) {
        SetLastError(error);
        return false;
    }
    path_ = path;
    resolved_ = FinalPathOf(handle_.get());
    // Where the system cannot name it (a volume without a drive letter), or
    // names it too long for the files inside to be started by a path of
    // MAX_PATH, the text is the only name there is.
    if (resolved_.empty() || resolved_.size() > MAX_PATH - 40) resolved_ = path;
    return true;
}

namespace {

bool is_link(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    return !GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

unique_handle admin_folder::NewFile(const std::wstring &name) const {
    open_request request;
    request.access = GENERIC_READ | GENERIC_WRITE;
    request.share = FILE_SHARE_READ;
    request.disposition = FILE_CREATE;
    request.options = FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT;  // a link at the name is a name taken
    return OpenInFolder(handle_.get(), name, request);
}

bool admin_folder::Lock(const std::vector<std::wstring> &names) {
    if (!set_list(kAdministratorsOnly)) return false;
    // From here on nobody but an administrator can add; what is there now
    // stays what runs. While it was empty, a process allowed to add files
    // could have made the folder a mount point; holding files nobody else may
    // remove, it can no longer become one.
    if (is_link(handle_.get()) || !HoldsExactly(resolved_, names)) {
        SetLastError(ERROR_FILE_EXISTS);
        return false;
    }
    return true;
}

bool admin_folder::Unlock() {
    const std::wstring me = own_sid();
    return !me.empty() && set_list(std::wstring(kAdministratorsOnly) + L"(A;OICI;FA;;;" + me + L")");
}

bool admin_folder::set_list(const std::wstring &text) {
    if (!handle_) return false;
    PSECURITY_DESCRIPTOR sd = descriptor(text);
    if (!sd) return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    DWORD result = ERROR_INVALID_SECURITY_DESCR;
    if (GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) && present)
        result = SetSecurityInfo(handle_.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, dacl, nullptr);
    LocalFree(sd);
    SetLastError(result);
    return result == ERROR_SUCCESS;
}

unique_handle HoldFolder(const std::wstring &path, DWORD extra) {
    return unique_handle(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE | extra,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

DWORD CopyData(HANDLE from, HANDLE to, void (*each_block)(void *), void *context) {
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        DWORD got = 0, written = 0;
        if (!ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return GetLastError();
        if (!got) return 0;
        if (!WriteFile(to, buffer.data(), got, &written, nullptr)) return GetLastError();
        if (written != got) return ERROR_WRITE_FAULT;
        if (each_block) each_block(context);
    }
}

bool CopyInto(const std::wstring &from, HANDLE to) {
    unique_handle source(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    return source && CopyData(source.get(), to) == 0;
}

bool HoldsExactly(const std::wstring &folder, const std::vector<std::wstring> &names) {
    std::vector<bool> seen(names.size(), false);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names.empty();
    bool only_ours = true;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        auto it = std::find_if(names.begin(), names.end(),
                               [&](const std::wstring &n) { return _wcsicmp(n.c_str(), name.c_str()) == 0; });
        if (it == names.end() || (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            only_ours = false;
        else seen[static_cast<std::size_t>(it - names.begin())] = true;
    } while (only_ours && FindNextFileW(search, &found));
    FindClose(search);
    return only_ours && std::all_of(seen.begin(), seen.end(), [](bool b) { return b; });
}

bool IsAdministrator() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators))
        return false;
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

}  // namespace elevated
