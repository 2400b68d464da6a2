// lumet.dll stand-in: the client's bus-company database. Changes since the
// last open, commit or rollback stay in memory until lumet_commit writes
// them; the file is replaced whole (written beside it, flushed, renamed over
// it), so a crash leaves the old store or the new one, never half of one.
#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "lumet.h"
#include "lumet_store.h"

const char lumet_const::LUMET_YES = 1;

namespace {

std::mutex lock;
bool is_open = false;
std::wstring path;
std::vector<company_entry> committed, current;

std::wstring widen(UINT code_page, const char *s) {
    int n = MultiByteToWideChar(code_page, 0, s, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
    if (n > 1) MultiByteToWideChar(code_page, 0, s, -1, out.data(), n);
    return out;
}

bool read_all(const std::wstring &file, std::string &text) {
    std::ifstream in(file.c_str(), std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool write_replacing(const std::wstring &file, const std::string &text) {
    std::wstring temporary = file + L".new";
    HANDLE h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size() &&
              FlushFileBuffers(h);
    CloseHandle(h);
    if (!ok || !MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

company_entry *find_by_name(const char *name) {
    for (company_entry &e : current)
        if (std::strcmp(e.record.name, name) == 0) return &e;
    return nullptr;
}

int set_installed(const char *name, bool installed) {
    std::lock_guard<std::mutex> g(lock);
    company_entry *e = is_open && name ? find_by_name(name) : nullptr;
    if (!e) return -1;
    e->installed = installed;
    return 0;
}

}  // namespace

extern "C" {

LUMET_API int lumet_open(const char *utf8_path) {
    std::lock_guard<std::mutex> g(lock);
    if (!utf8_path || std::strlen(utf8_path) > 1024) return -1;
    std::wstring file = widen(CP_UTF8, utf8_path);
    std::string text;
    std::vector<company_entry> loaded;
    if (read_all(file, text)) {
        bool ok = false;
        loaded = parse_store(text, ok);
        if (!ok) return -2;  // not a store of ours
    } else if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return -3;  // there, but unreadable
    }
    // A missing file is an empty store; it is written only by a commit with changes.
    path = file;
    committed = current = loaded;
    is_open = true;
    return 0;
}

LUMET_API int lumet_close() {
    std::lock_guard<std::mutex> g(lock);
    is_open = false;
    committed.clear();
    current.clear();
    return 0;
}

LUMET_API int lumet_update(const char *file) {
    std::lock_guard<std::mutex> g(lock);
    if (!is_open || !file) return -1;
    std::string text;
    if (!read_all(widen(CP_ACP, file), text)) return -2;
    return apply_bus_data(current, text) ? 0 : -3;
}

LUMET_API int lumet_get_list(const char *prefecture, int capacity, lumet_company *records) {
    std::lock_guard<std::mutex> g(lock);
    if (!is_open || !prefecture || capacity < 0 || (capacity && !records)) return -1;
    int n = 0;
    for (const company_entry &e : current)
        if (std::strcmp(e.record.prefecture, prefecture) == 0 && n < capacity)
            records[n++] = static_cast<const lumet_company &>(e.record);
    return n;
}

LUMET_API int lumet_get_installed(int capacity, lumet_company_ex *records) {
    std::lock_guard<std::mutex> g(lock);
    if (!is_open || capacity < 0 || (capacity && !records)) return -1;
    int n = 0;
    for (const company_entry &e : current)
        if (e.installed && n < capacity) records[n++] = e.record;
    return n;
}

LUMET_API int lumet_get_info(int code, lumet_company_ex *record) {
    std::lock_guard<std::mutex> g(lock);
    if (!is_open || !record) return -1;
    for (const company_entry &e : current)
        if (e.record.code == code) {
            *record = e.record;
            return 0;
        }
    return -2;
}

LUMET_API int lumet_add(const char *name) { return set_installed(name, true); }

LUMET_API int lumet_remove(const char *name) { return set_installed(name, false); }

LUMET_API int lumet_commit() {
    std::lock_guard<std::mutex> g(lock);
    if (!is_open) return -1;
    std::string text = format_store(current);
    if (text == format_store(committed)) return 0;  // nothing changed: the file stays as it is
    if (!write_replacing(path, text)) return -2;
    committed = current;
    return 0;
}

LUMET_API int lumet_rollback() {
    std::lock_guard<std::mutex> g(lock);
    if (!is_open) return -1;
    current = committed;
    return 0;
}

}  // extern "C"
