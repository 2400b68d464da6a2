#include "extract.h"

#include <fcntl.h>
#include <fdi.h>

#include <cstdlib>
#include <cstring>

#include "payload.h"
#include "tree_removal.h"

namespace package {

namespace {

// An FDI file: the cabinet (a window of the program file, read at its own
// positions through the shared handle, which it does not own) or an output file.
struct fdi_file {
    HANDLE handle;
    LONGLONG base;  // where the window starts in the file
    LONGLONG size;  // the window's size; -1 for an output file
    LONGLONG position;
};

// The cabinet FDI asks for by name; there is only ever one extraction per process.
struct source {
    HANDLE file;
    LONGLONG offset, size;
};
const source *current_source = nullptr;
const char kCabinetName[] = "payload.cab";

void *DIAMONDAPI fdi_alloc(ULONG size) { return std::malloc(size); }
void DIAMONDAPI fdi_free(void *p) { std::free(p); }

INT_PTR DIAMONDAPI fdi_open(char *name, int, int) {
    if (!current_source || std::strcmp(name, kCabinetName) != 0) return -1;  // FDI opens nothing else
    return reinterpret_cast<INT_PTR>(new fdi_file{current_source->file, current_source->offset, current_source->size, 0});
}

UINT DIAMONDAPI fdi_read(INT_PTR hf, void *buffer, UINT count) {
    auto *f = reinterpret_cast<fdi_file *>(hf);
    if (f->size >= 0 && f->position + count > f->size)
        count = f->position < f->size ? static_cast<UINT>(f->size - f->position) : 0;
    DWORD got = 0;
    if (!count) return 0;
    // At this window's own position: the handle is shared with the hash check and any other opening.
    OVERLAPPED at{};
    const ULONGLONG offset = static_cast<ULONGLONG>(f->base + f->position);
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (!ReadFile(f->handle, buffer, count, &got, &at)) return static_cast<UINT>(-1);
    f->position += got;
    return got;
}

UINT DIAMONDAPI fdi_write(INT_PTR hf, void *buffer, UINT count) {
    auto *f = reinterpret_cast<fdi_file *>(hf);
    DWORD written = 0;
    if (!WriteFile(f->handle, buffer, count, &written, nullptr) || written != count) return static_cast<UINT>(-1);
    f->position += written;
    return written;
}

int DIAMONDAPI fdi_close(INT_PTR hf) {
    auto *f = reinterpret_cast<fdi_file *>(hf);
    BOOL ok = f->size >= 0 ? TRUE : CloseHandle(f->handle);  // the cabinet's handle is the caller's
    delete f;
    return ok ? 0 : -1;
}

LONG DIAMONDAPI fdi_seek(INT_PTR hf, LONG distance, int origin) {
    auto *f = reinterpret_cast<fdi_file *>(hf);
    LONGLONG target = origin == SEEK_SET ? distance : origin == SEEK_CUR ? f->position + distance : f->size + distance;
    if (target < 0 || (f->size >= 0 && target > f->size)) return -1;
    if (f->size < 0) {  // an output file: its own handle
        LARGE_INTEGER at;
        at.QuadPart = target;
        if (!SetFilePointerEx(f->handle, at, nullptr, FILE_BEGIN)) return -1;
    }
    f->position = target;
    return static_cast<LONG>(target);
}

struct extraction {
    std::wstring folder;
    std::wstring error;
};

std::wstring member_name(const char *name, USHORT attributes) {
    UINT code_page = (attributes & _A_NAME_IS_UTF) ? CP_UTF8 : CP_ACP;
    int n = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (n <= 1) return L"";
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, name, -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

bool create_parents(const std::wstring &path) {
    for (std::size_t at = path.find_first_of(L"\\/", 3); at != std::wstring::npos;
         at = path.find_first_of(L"\\/", at + 1)) {
        std::wstring folder = path.substr(0, at);
        if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return true;
}

INT_PTR DIAMONDAPI fdi_notify(FDINOTIFICATIONTYPE type, PFDINOTIFICATION n) {
    auto *x = static_cast<extraction *>(n->pv);
    if (type == fdintCOPY_FILE) {
        std::wstring name = member_name(n->psz1, n->attribs);
        if (!IsSafeMemberName(name)) {
            x->error = L"unsafe member name \"" + name + L"\"";
            return -1;
        }
        std::wstring path = x->folder + L"\\" + name;
        if (!create_parents(path)) {
            x->error = L"cannot create the folder of " + path;
            return -1;
        }
        // CREATE_NEW: a name given twice is not a package we made.
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            x->error = L"cannot create " + path + L" [" + std::to_wstring(GetLastError()) + L"]";
            return -1;
        }
        return reinterpret_cast<INT_PTR>(new fdi_file{h, 0, -1, 0});
    }
    if (type == fdintCLOSE_FILE_INFO) {
        // The package file's time goes with it: the installer gives it to the copies.
        auto *f = reinterpret_cast<fdi_file *>(n->hf);
        FILETIME local, utc;
        if (DosDateTimeToFileTime(n->date, n->time, &local) && LocalFileTimeToFileTime(&local, &utc))
            SetFileTime(f->handle, &utc, nullptr, &utc);
        return fdi_close(n->hf) == 0 ? TRUE : -1;
    }
    if (type == fdintNEXT_CABINET) {
        x->error = L"the cabinet continues in another one";
        return -1;
    }
    return 0;
}

}  // namespace

bool ExtractCabinet(HANDLE file, std::uint64_t cabinet_offset, std::uint64_t cabinet_size, const std::wstring &folder,
                    std::wstring &error) {
    if (cabinet_size > 0x7FFFFFFF) {
        error = L"the cabinet is larger than 2 GB";
        return false;
    }
    source s{file, static_cast<LONGLONG>(cabinet_offset), static_cast<LONGLONG>(cabinet_size)};
    current_source = &s;
    ERF erf{};
    HFDI fdi = FDICreate(fdi_alloc, fdi_free, fdi_open, fdi_read, fdi_write, fdi_close, fdi_seek, cpuUNKNOWN, &erf);
    if (!fdi) {
        current_source = nullptr;
        error = L"FDICreate failed";
        return false;
    }
    extraction x{folder, L""};
    char name[] = "payload.cab", path[] = "";
    BOOL ok = FDICopy(fdi, name, path, 0, fdi_notify, nullptr, &x);
    FDIDestroy(fdi);
    current_source = nullptr;
    if (!ok && x.error.empty()) error = L"FDICopy failed [" + std::to_wstring(erf.erfOper) + L"]";
    else error = x.error;
    return ok && x.error.empty();
}

bool RemoveTree(const std::wstring &folder) {
    elevated::removal_notes notes;
    notes.retry_ms = 5000;
    return elevated::RemoveTree(folder, notes);
}

}  // namespace package
