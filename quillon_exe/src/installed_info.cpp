/*
 * Builds the installed-data query text one pair at a time: AppendQueryParam grows a single heap
 * string, and GetInstalledInfo feeds it the system version code, the product index fields, two
 * programs' product versions, the caller's values and one pair per timetable kind. Timetable
 * versions come from the list that tablix.dll returns; each file name is mapped to a kind, and the
 * smallest nonzero first number is kept per kind. Both libraries are loaded by full path and freed
 * before returning.
 */
#include "installed_info.h"

#include <windows.h>
#include <mbstring.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Indexed by the kind that TimetableKindOf returns, 0 to 6.
const char *const timetable_parameters[timetable_kinds] = {"shi", "jto", "sto", "jlo", "slo", "ink", "ouk"};

int AppendQueryParam(char **text, std::size_t *capacity, const char *name, const char *value) {
    if (!value || !*value) return 0;
    std::size_t length = *text ? std::strlen(*text) : 0;
    // The +3 covers the "&", the "=" and the terminator; the "&" is counted even for the first
    // pair.
    std::size_t need = length + std::strlen(name) + std::strlen(value) + 3;
    if (*capacity < need) {
        // Rounded up to whole KiB: a need of 8 gives 1,024, and a need of 1,025 gives 2,048.
        std::size_t grown = (need + 1023) / 1024 * 1024;
        char *bigger = static_cast<char *>(std::realloc(*text, grown));
        // On failure the old block and *text are left as they were.
        if (!bigger) return -1;
        if (!*text) bigger[0] = '\0';
        *text = bigger;
        *capacity = grown;
    }
    char *end = *text + length;
    // Only pairs after the first get an "&"; for example, "os=a" followed by osv 601 gives
    // "os=a&osv=601".
    if (length) *end++ = '&';
    std::strcpy(end, name);
    std::strcat(end, "=");
    std::strcat(end, value);
    return 1;
}

int WindowsVersionCode() {
    struct {
        DWORD major, minor;
        int code;
    } const versions[] = {{10, 0, 1000}, {6, 3, 603}, {6, 2, 602}, {6, 1, 601}, {6, 0, 600}, {5, 1, 501}};
    for (const auto &v : versions) {
        OSVERSIONINFOEXW info{};
        info.dwOSVersionInfoSize = sizeof info;
        info.dwMajorVersion = v.major;
        info.dwMinorVersion = v.minor;
        info.wServicePackMajor = 0;
        DWORDLONG mask = 0;
        mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
        mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
        mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
        if (VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask)) return v.code;
    }
    return 500;
}

bool ReadProductIndex(char *product, std::size_t product_size, char *version, std::size_t version_size) {
    product[0] = version[0] = '\0';
    FILE *f = std::fopen("jr_idx.dat", "rb");
    if (!f) return false;
    char block[80];
    // A file shorter than 80 bytes is refused, and both outputs stay empty.
    bool whole = std::fread(block, 1, sizeof block, f) == sizeof block;
    std::fclose(f);
    if (!whole) return false;
    // The fields need not hold their terminator: never read past them.
    std::snprintf(product, product_size, "%.*s", static_cast<int>(strnlen(block + 48, 24)), block + 48);
    std::snprintf(version, version_size, "%.*s", static_cast<int>(strnlen(block + 72, 8)), block + 72);
    return true;
}

int GetProductVersionText(const char *file_name, char *out, std::size_t size) {
    std::snprintf(out, size, "0");
    // From the system folder by its full path: never a file of the same name beside us.
    wchar_t system[MAX_PATH];
    // Leaves room for the appended file name; a result at or over the limit means the folder path
    // did not fit.
    UINT n = GetSystemDirectoryW(system, MAX_PATH - 16);
    if (!n || n >= MAX_PATH - 16) return 1;
    HMODULE version_dll = LoadLibraryW((std::wstring(system, n) + L"\\VERSION.dll").c_str());
    if (!version_dll) return 1;
    using info_size_fn = DWORD(WINAPI *)(LPCSTR, LPDWORD);
    using info_fn = BOOL(WINAPI *)(LPCSTR, DWORD, DWORD, LPVOID);
    using query_fn = BOOL(WINAPI *)(LPCVOID, LPCSTR, LPVOID *, PUINT);
    // Resolved at run time; if any function is missing, out stays "0".
    auto get_size = reinterpret_cast<info_size_fn>(reinterpret_cast<void *>(GetProcAddress(version_dll, "GetFileVersionInfoSizeA")));
    auto get_info = reinterpret_cast<info_fn>(reinterpret_cast<void *>(GetProcAddress(version_dll, "GetFileVersionInfoA")));
    auto query = reinterpret_cast<query_fn>(reinterpret_cast<void *>(GetProcAddress(version_dll, "VerQueryValueA")));
    if (get_size && get_info && query) {
        DWORD ignored = 0;
        DWORD bytes = get_size(file_name, &ignored);
        if (bytes) {
            char *data = static_cast<char *>(std::malloc(bytes + 1));
            VS_FIXEDFILEINFO *fixed = nullptr;
            UINT fixed_size = 0;
            if (data && get_info(file_name, 0, bytes + 1, data) &&
                query(data, "\\", reinterpret_cast<void **>(&fixed), &fixed_size) && fixed) {
                std::snprintf(out, size, "%d.%d.%d.%d", HIWORD(fixed->dwProductVersionMS),
                              LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                              LOWORD(fixed->dwProductVersionLS));
            }
            std::free(data);
        }
    }
    FreeLibrary(version_dll);
    // Returns 1 even when nothing could be read; out then stays "0".
    return 1;
}

int TimetableKindOf(const char *file_name) {
    static const struct {
        const char *base;
        int kind;
    } names[] = {{"shinkan", 0},  {"j_tokyu", 1},  {"s_tokyu", 2},  {"j_local", 3},  {"j_hokkai", 3}, {"j_tohoku", 3},
                 {"j_hokuri", 3}, {"j_kanto", 3},  {"j_chubu", 3},  {"j_kinki", 3},  {"j_chugok", 3}, {"j_shikok", 3},
                 {"j_kyusyu", 3}, {"s_local", 4},  {"s_hokkai", 4}, {"s_tohoku", 4}, {"s_hokuri", 4}, {"s_kanto", 4},
                 {"s_chubu", 4},  {"s_kinki", 4},  {"s_chugok", 4}, {"s_shikok", 4}, {"s_kyusyu", 4}, {"kuuro", 5},
                 {"interair", 6}};
    // The first dot splits base from extension, so "j_kanto.bak.jdi" has the extension "bak.jdi"
    // and gives -1.
    const char *dot = std::strchr(file_name, '.');
    if (!dot || _stricmp(dot + 1, "jdi") != 0) return -1;
    std::size_t base_length = static_cast<std::size_t>(dot - file_name);
    for (const auto &n : names)
        if (std::strlen(n.base) == base_length && _strnicmp(file_name, n.base, base_length) == 0) return n.kind;
    return -1;
}

bool ApplyTimetableFile(TimetableSlot (&slots)[timetable_kinds], const char *path, std::uint32_t first,
                        std::int32_t second) {
    // A multibyte-aware search, so a trail byte equal to a backslash does not end the folder part.
    const unsigned char *backslash = _mbsrchr(reinterpret_cast<const unsigned char *>(path), '\\');
    const char *name = backslash ? reinterpret_cast<const char *>(backslash) + 1 : path;
    int kind = TimetableKindOf(name);
    if (kind < 0) return false;
    TimetableSlot &slot = slots[kind];
    // An unset slot takes any file; otherwise only a smaller first number replaces it, and a tie
    // keeps the earlier file. For example, firsts 5, 3, 3 leave the second value of the first
    // 3-file.
    if (slot.first == 0 || slot.first > first) {
        slot.first = first;
        slot.second = second;
    }
    // True for any known kind, whether or not the slot changed.
    return true;
}

namespace {

// A node of the list that TxGetFileList hands back; it is walked through next and released only by
// TxFreeFileList.
struct file_node {
    file_node *next;
    const char *path;
    std::uint32_t first;
    std::int32_t second;
};

}  // namespace

namespace {
// Empty until SetTimetableLibraryFolder is called; after that, GetTimetableVersions uses it
// instead of the program's own folder.
std::wstring timetable_library_folder;
}

void SetTimetableLibraryFolder(const std::wstring &folder) { timetable_library_folder = folder; }

int GetTimetableVersions(TimetableSlot (&slots)[timetable_kinds]) {
    std::wstring folder = timetable_library_folder;
    if (folder.empty()) {
        wchar_t self[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        if (!n || n >= MAX_PATH) return 0;
        folder.assign(self, n);
        // Keeps the trailing backslash and drops the program's file name after it.
        folder.erase(folder.find_last_of(L'\\') + 1);
    }
    if (folder.back() != L'\\') folder += L'\\';
    // By its full path: a library of that name planted anywhere on the search path is never loaded.
    HMODULE tablix = LoadLibraryExW((folder + L"tablix.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!tablix) return 0;
    using get_list_fn = int(WINAPI *)(const char *, file_node **);
    using free_list_fn = void(WINAPI *)(file_node *);
    auto get_list = reinterpret_cast<get_list_fn>(reinterpret_cast<void *>(GetProcAddress(tablix, "TxGetFileList")));
    auto free_list = reinterpret_cast<free_list_fn>(reinterpret_cast<void *>(GetProcAddress(tablix, "TxFreeFileList")));
    bool any = false;
    if (get_list && free_list) {
        file_node *list = nullptr;
        // The index is tried as given and then under diagram; a failed or empty first answer falls
        // through, and a failed second one leaves no list.
        if (get_list("jikoku.idx", &list) != 0 || !list) {
            list = nullptr;
            if (get_list("diagram\\jikoku.idx", &list) != 0) list = nullptr;
        }
        if (list) {
            for (file_node *node = list; node; node = node->next)
                any |= ApplyTimetableFile(slots, node->path, node->first, node->second);
            // Freed through the library that made the list, before the library is unloaded.
            free_list(list);
        }
    }
    FreeLibrary(tablix);
    // 1 when any listed file had a known kind.
    return any ? 1 : 0;
}

int GetInstalledInfo(const char *platform, const char *installed, char **text) {
    *text = nullptr;
    std::size_t capacity = 0;
    auto add = [&](const char *name, const char *value) { return AppendQueryParam(text, &capacity, name, value) >= 0; };

    if (!add("os", platform)) return -3;
    char number[32];
    std::snprintf(number, sizeof number, "%d", WindowsVersionCode());
    if (!add("osv", number)) return -4;
    char product[32], version[16];
    // An unreadable index leaves out both product and ver; AppendQueryParam also skips an empty
    // field.
    if (ReadProductIndex(product, sizeof product, version, sizeof version)) {
        if (!add("product", product)) return -5;
        if (!add("ver", version)) return -6;
    }
    char program_version[64];
    // An unreadable version still writes "0", so upd and rst are never left out.
    GetProductVersionText("quillon.exe", program_version, sizeof program_version);
    if (!add("upd", program_version)) return -7;
    GetProductVersionText("sorrel.exe", program_version, sizeof program_version);
    if (!add("rst", program_version)) return -8;
    if (!add("ins", installed)) return -9;

    TimetableSlot slots[timetable_kinds];
    // -2 comes only after every other pair is already in *text.
    if (!GetTimetableVersions(slots)) return -2;
    for (int kind = 0; kind < timetable_kinds; ++kind) {
        // Kinds with no file are left out of the query.
        if (slots[kind].first == 0) continue;
        char pair[32];
        std::snprintf(pair, sizeof pair, "%d-%d", static_cast<int>(slots[kind].first), static_cast<int>(slots[kind].second));
        if (!add(timetable_parameters[kind], pair)) return -10;
    }
    return 0;
}
