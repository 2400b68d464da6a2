/*
 * Builds one MSZIP cabinet through the platform's FCI library, which does all of its file work
 * through the callbacks defined here. Those callbacks map FCI's C-runtime-style open, read, write,
 * seek and delete calls onto Win32 handles, and turn FCI's char* paths back from UTF-8 into wide
 * paths. WriteCabinet creates the FCI context, adds each member in order, flushes, then destroys
 * the context. The bool it hands FCI as context tells, for each member, whether that member's name
 * needs the UTF-8 flag. On any failure after the context exists, the partly written cabinet file
 * is deleted.
 */
#include "cabinet_writer.h"

#include <windows.h>
#include <fcntl.h>
#include <fci.h>

#include <cstdlib>
#include <cstring>

namespace {

// FCI passes every path as char*: ours are UTF-8, so any name survives.
std::string narrow(const std::wstring &s) {
    // With length -1 the count includes the terminating NUL; a failed conversion gives 0 and so an
    // empty string.
    int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, out.data(), n, nullptr, nullptr);
    // Drops the NUL counted in n: "ab" gives n = 3 and a 2-byte result.
    out.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
    return out;
}

// The reverse of narrow, from UTF-8 back to wide, with the same NUL handling.
std::wstring widen(const char *s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s, -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
    return out;
}

void *DIAMONDAPI fci_alloc(ULONG size) { return std::malloc(size); }
void DIAMONDAPI fci_free(void *p) { std::free(p); }

INT_PTR open_file(const wchar_t *path, int flags, int *err) {
    // _O_RDONLY is 0, so only a write flag asks for write access, and then read access comes with
    // it.
    DWORD access = (flags & (_O_WRONLY | _O_RDWR)) ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    // With _O_CREAT an existing file is truncated (CREATE_ALWAYS); without it the file must
    // already exist.
    DWORD disposition = (flags & _O_CREAT) ? CREATE_ALWAYS : OPEN_EXISTING;
    // Other readers may share the file; writers and deleters may not.
    HANDLE h = CreateFileW(path, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *err = static_cast<int>(GetLastError());
        return -1;
    }
    // The HANDLE itself serves as FCI's file handle and is cast back in every other callback; -1
    // above is FCI's failure value.
    return reinterpret_cast<INT_PTR>(h);
}

INT_PTR DIAMONDAPI fci_open(LPSTR name, int flags, int, int *err, void *) { return open_file(widen(name).c_str(), flags, err); }

UINT DIAMONDAPI fci_read(INT_PTR hf, void *buffer, UINT count, int *err, void *) {
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(hf), buffer, count, &got, nullptr)) {
        *err = static_cast<int>(GetLastError());
        // (UINT)-1 is the error value FCI expects from read and write.
        return static_cast<UINT>(-1);
    }
    return got;
}

UINT DIAMONDAPI fci_write(INT_PTR hf, void *buffer, UINT count, int *err, void *) {
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(hf), buffer, count, &written, nullptr)) {
        *err = static_cast<int>(GetLastError());
        return static_cast<UINT>(-1);
    }
    return written;
}

int DIAMONDAPI fci_close(INT_PTR hf, int *err, void *) {
    if (CloseHandle(reinterpret_cast<HANDLE>(hf))) return 0;
    *err = static_cast<int>(GetLastError());
    return -1;
}

LONG DIAMONDAPI fci_seek(INT_PTR hf, LONG distance, int origin, int *err, void *) {
    // Any origin other than SEEK_SET or SEEK_CUR is treated as SEEK_END.
    DWORD method = origin == SEEK_SET ? FILE_BEGIN : origin == SEEK_CUR ? FILE_CURRENT : FILE_END;
    DWORD at = SetFilePointer(reinterpret_cast<HANDLE>(hf), distance, nullptr, method);
    if (at == INVALID_SET_FILE_POINTER) {
        *err = static_cast<int>(GetLastError());
        return -1;
    }
    return static_cast<LONG>(at);
}

int DIAMONDAPI fci_delete(LPSTR name, int *err, void *) {
    if (DeleteFileW(widen(name).c_str())) return 0;
    *err = static_cast<int>(GetLastError());
    return -1;
}

BOOL DIAMONDAPI fci_temp_file(char *name, int size, void *) {
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    // With 0 as the unique number, GetTempFileNameW creates an empty file with the LPB prefix,
    // which reserves the name.
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"LPB", 0, path)) return FALSE;
    DeleteFileW(path);  // FCI creates it
    std::string utf8 = narrow(path);
    // size counts the terminating NUL, so the UTF-8 name may be at most size - 1 bytes.
    if (static_cast<int>(utf8.size()) >= size) return FALSE;
    std::strcpy(name, utf8.c_str());
    return TRUE;
}

// FCI requires these callbacks; the builder ignores placement and progress and returns 0 to let
// FCI go on.
int DIAMONDAPI fci_placed(PCCAB, LPSTR, LONG, BOOL, void *) { return 0; }
BOOL DIAMONDAPI fci_next_cabinet(PCCAB, ULONG, void *) { return FALSE; }  // one cabinet only
LONG DIAMONDAPI fci_status(UINT, ULONG, ULONG, void *) { return 0; }

// Opens a member's file and gives its time (local, as cabinets keep it) and
// attributes; a name outside ASCII is marked as UTF-8.
INT_PTR DIAMONDAPI fci_open_info(LPSTR name, USHORT *date, USHORT *time, USHORT *attributes, int *err, void *pv) {
    std::wstring path = widen(name);
    INT_PTR hf = open_file(path.c_str(), _O_RDONLY, err);
    if (hf == -1) return -1;
    FILETIME written, local;
    GetFileTime(reinterpret_cast<HANDLE>(hf), nullptr, nullptr, &written);
    FileTimeToLocalFileTime(&written, &local);
    FileTimeToDosDateTime(&local, date, time);
    *attributes = _A_ARCH;
    // pv is the &utf8_name handed to FCICreate, which WriteCabinet sets just before FCIAddFile for
    // this member.
    if (*static_cast<const bool *>(pv)) *attributes |= _A_NAME_IS_UTF;
    return hf;
}

}  // namespace

bool WriteCabinet(const std::wstring &cabinet, const std::vector<cabinet_member> &members, std::wstring &error) {
    CCAB cab{};
    // The largest cabinet and folder sizes, so FCI never starts a second cabinet or a second
    // folder on its own.
    cab.cb = 0x7FFFFFFF;
    cab.cbFolderThresh = 0x7FFFFFFF;
    cab.iCab = 1;
    cab.setID = 1;
    // The folder part keeps its trailing backslash: "C:\out\a.cab" gives "C:\out\" and "a.cab".
    // With no backslash, npos + 1 wraps to 0, so the folder is empty and the whole path is the
    // file name.
    std::size_t slash = cabinet.find_last_of(L'\\');
    std::string folder = narrow(cabinet.substr(0, slash + 1)), file = narrow(cabinet.substr(slash + 1));
    // >= leaves room for the NUL in the fixed-size CCAB fields.
    if (folder.size() >= sizeof cab.szCabPath || file.size() >= sizeof cab.szCab) {
        error = L"the cabinet's path is too long";
        return false;
    }
    std::strcpy(cab.szCabPath, folder.c_str());
    std::strcpy(cab.szCab, file.c_str());

    ERF erf{};
    bool utf8_name = false;  // read by fci_open_info for the member being added
    HFCI fci = FCICreate(&erf, fci_placed, fci_alloc, fci_free, fci_open, fci_read, fci_write, fci_close, fci_seek,
                         fci_delete, fci_temp_file, &cab, &utf8_name);
    if (!fci) {
        error = L"FCICreate failed [" + std::to_wstring(erf.erfOper) + L"]";
        return false;
    }
    bool ok = true;
    for (const cabinet_member &m : members) {
        std::string source = narrow(m.source), name = narrow(m.name);
        // CB_MAX_FILENAME counts the NUL too, so the UTF-8 name must be shorter than it.
        if (name.size() >= CB_MAX_FILENAME) {
            error = L"the name is too long for a cabinet: " + m.name;
            ok = false;
            break;
        }
        utf8_name = false;
        // Any byte with the high bit set marks a non-ASCII UTF-8 name; "é", for example, is
        // encoded as 0xC3 0xA9.
        for (char c : name) utf8_name = utf8_name || (static_cast<unsigned char>(c) & 0x80);
        // FALSE means the member is not marked to run on extraction; each member is
        // MSZIP-compressed into the one open folder.
        if (!FCIAddFile(fci, source.data(), name.data(), FALSE, fci_next_cabinet, fci_status, fci_open_info,
                        tcompTYPE_MSZIP)) {
            error = L"FCIAddFile failed for " + m.source + L" [" + std::to_wstring(erf.erfOper) + L", " +
                    std::to_wstring(erf.erfType) + L"]";
            ok = false;
            break;
        }
    }
    // The flush writes out the cabinet; it is skipped after a failed member.
    if (ok && !FCIFlushCabinet(fci, FALSE, fci_next_cabinet, fci_status)) {
        error = L"FCIFlushCabinet failed [" + std::to_wstring(erf.erfOper) + L"]";
        ok = false;
    }
    // The context is destroyed on every path once it exists, and only then is a failed cabinet
    // removed.
    FCIDestroy(fci);
    if (!ok) DeleteFileW(cabinet.c_str());
    return ok;
}
