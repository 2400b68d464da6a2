// lumet.dll stand-in: the client's bus-company database. Changes since the
// last open, commit or rollback stay in memory until lumet_commit writes
// them; the file is replaced whole (written beside it, flushed, renamed over
// it), so a crash leaves the old store or the new one, never half of one.
// The store and bus-data files are UTF-8; the records and names the client
// exchanges are in its ANSI code page, as the real library's are.
// With STAND_IN_JOURNAL set, every change, commit and rollback is appended
// to that file as a line, so tests can see the order of a whole run.
// Two more variables let tests make the library fail as the real one can:
// LUMET_FAIL_INSTALLED (any value) makes lumet_get_installed fail, and
// LUMET_UNKNOWN_CODES (codes separated by commas, e.g. "1001,13001") makes
// lumet_get_info not find those companies, though the store still has them.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <type_traits>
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

std::string narrow(UINT code_page, const std::wstring &s) {
    int n = WideCharToMultiByte(code_page, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(code_page, 0, s.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

// A text field of a record into another code page, cut to the field's room
// (a client-side copy only: the store keeps its UTF-8 texts whole).
template <std::size_t N>
void recode_field(char (&field)[N], UINT from, UINT to) {
    std::string text = narrow(to, widen(from, field));
    std::snprintf(field, N, "%s", text.c_str());
}

// A record as the client sees it: texts in its ANSI code page.
template <class Record>
Record for_client(Record record) {
    recode_field(record.name, CP_UTF8, CP_ACP);
    recode_field(record.file, CP_UTF8, CP_ACP);
    if constexpr (std::is_same_v<Record, lumet_company_ex>) recode_field(record.prefecture, CP_UTF8, CP_ACP);
    return record;
}

std::string from_client(const char *ansi) { return narrow(CP_UTF8, widen(CP_ACP, ansi)); }

void journal(const std::string &call, const char *ansi_name = nullptr) {
    wchar_t path[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"STAND_IN_JOURNAL", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    std::string line = call;
    if (ansi_name) line.append(" ").append(from_client(ansi_name));
    line.append("\r\n");
    HANDLE h = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(h);
}

bool variable_set(const wchar_t *name) { return GetEnvironmentVariableW(name, nullptr, 0) > 0; }

bool unknown_code(int code) {
    char list[1024];
    DWORD n = GetEnvironmentVariableA("LUMET_UNKNOWN_CODES", list, sizeof list);
    if (n == 0 || n >= sizeof list) return false;
    for (char *p = list;;) {
        char *end = nullptr;
        long value = std::strtol(p, &end, 10);
        if (end == p) return false;
        if (value == code) return true;
        if (*end != ',') return false;
        p = end + 1;
    }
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

company_entry *find_by_name(const char *ansi_name) {
    const std::string name = from_client(ansi_name);
    for (company_entry &e : current)
        if (name == e.record.name) return &e;
    return nullptr;
}

int set_installed(const char *name, bool installed) {
    std::lock_guard<std::mutex> g(lock);
    company_entry *e = is_open && name ? find_by_name(name) : nullptr;
    journal(installed ? "lumet_add" : "lumet_remove", name);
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
    journal("lumet_update", file);
    if (!read_all(widen(CP_ACP, file), text)) return -2;
    return apply_bus_data(current, text) ? 0 : -3;
}

LUMET_API int lumet_get_list(const char *prefecture, int capacity, lumet_company *records) {
    std::lock_guard<std::mutex> g(lock);
    if (!is_open || !prefecture || capacity < 0 || (capacity && !records)) return -1;
    const std::string wanted = from_client(prefecture);
    int n = 0;
    for (const company_entry &e : current)
        if (wanted == e.record.prefecture && n < capacity)
            records[n++] = for_client(static_cast<const lumet_company &>(e.record));
    return n;
}

LUMET_API int lumet_get_installed(int capacity, lumet_company_ex *records) {
    std::lock_guard<std::mutex> g(lock);
    if (!is_open || capacity < 0 || (capacity && !records)) return -1;
    if (variable_set(L"LUMET_FAIL_INSTALLED")) return -4;
    int n = 0;
    for (const company_entry &e : current)
        if (e.installed && n < capacity) records[n++] = for_client(e.record);
    return n;
}

LUMET_API int lumet_get_info(int code, lumet_company_ex *record) {
    std::lock_guard<std::mutex> g(lock);
    if (!is_open || !record) return -1;
    if (unknown_code(code)) return -2;
    for (const company_entry &e : current)
        if (e.record.code == code) {
            *record = for_client(e.record);
            return 0;
        }
    return -2;
}

LUMET_API int lumet_add(const char *name) { return set_installed(name, true); }

LUMET_API int lumet_remove(const char *name) { return set_installed(name, false); }

LUMET_API int lumet_commit() {
    std::lock_guard<std::mutex> g(lock);
    journal("lumet_commit");
    if (!is_open) return -1;
    std::string text = format_store(current);
    if (text == format_store(committed)) return 0;  // nothing changed: the file stays as it is
    if (!write_replacing(path, text)) return -2;
    committed = current;
    return 0;
}

LUMET_API int lumet_rollback() {
    std::lock_guard<std::mutex> g(lock);
    journal("lumet_rollback");
    if (!is_open) return -1;
    current = committed;
    return 0;
}

}  // extern "C"
