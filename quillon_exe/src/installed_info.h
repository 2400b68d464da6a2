// The installed-data text of the update query: name=value pairs joined by
// "&", narrow, in a heap buffer the caller frees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// 0 nothing added (value null or empty), 1 added, -1 no memory (text unchanged).
// The capacity grows to the need rounded up to a multiple of 1,024.
int AppendQueryParam(char **text, std::size_t *capacity, const char *name, const char *value);

// 0 whole text; -2 no timetable of a known kind; -3 to -10 out of memory
// while adding os, osv, product, ver, upd, rst, ins, a timetable pair.
int GetInstalledInfo(const char *platform, const char *installed, char **text);

// 1000, 603, 602, 601, 600, 501 or 500.
int WindowsVersionCode();

// Reads "jr_idx.dat" in the current folder: product at 48, version at 72.
bool ReadProductIndex(char *product, std::size_t product_size, char *version, std::size_t version_size);

// "%d.%d.%d.%d" of the file's product version, or "0"; always 1.
int GetProductVersionText(const char *file_name, char *out, std::size_t size);

struct TimetableSlot {
    std::uint32_t first = 0;
    std::int32_t second = 0;
};
constexpr int timetable_kinds = 7;
extern const char *const timetable_parameters[timetable_kinds];  // "shi" ... "ouk"

// The kind of a timetable file name (".jdi" files of the 26 known base
// names, any case), or -1.
int TimetableKindOf(const char *file_name);
// Keeps, per kind, the file whose first number is smallest (0 counts as unset).
bool ApplyTimetableFile(TimetableSlot (&slots)[timetable_kinds], const char *path, std::uint32_t first,
                        std::int32_t second);
// Through "tablix.dll"; 1 when at least one slot was set.
int GetTimetableVersions(TimetableSlot (&slots)[timetable_kinds]);
// The folder "tablix.dll" is loaded from, by its full path: the client's own
// folder unless set (an elevated copy sets its start folder, the product folder).
void SetTimetableLibraryFolder(const std::wstring &folder);
