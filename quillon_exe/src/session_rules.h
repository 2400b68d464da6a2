// The rules of the update session that need no window: what the server may
// name, progress figures, the texts handed to the counter and to update
// programs, and how the end of the query is told to the user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The file name a URL gives (the part after its last "/"); "" when that
// part could lead outside the working folder or is no file name at all:
// empty, "." or "..", or holding "\", ":" or a character a file name cannot hold.
std::wstring FileNameFromUrl(const std::wstring &url);
// True for a name the system opens as a device (CON, NUL, COM1, ...), with any extension.
bool IsDeviceName(const std::wstring &name);

// Overall bar during the downloads: done / total x 50; 50 when there is nothing to count.
// 64-bit, as the sum of many 32-bit sizes passes 4 GiB.
int DownloadPercent(std::uint64_t done, std::uint64_t total);
// Overall bar after program k (from 0) of n: 50 + 50 x (k+1) / n.
int RunPercent(std::size_t k, std::size_t n);

// The counter report: base "?dllist=" and every name followed by ",".
// The characters that would change the request ("&", "#", "%", "+", "=",
// blanks and control characters) are percent-encoded; all others go as they are.
std::wstring CounterAddress(const std::wstring &base, const std::vector<std::wstring> &names);
inline constexpr std::size_t counter_address_room = 4095;

// The install folder as the update programs get it: no trailing backslash,
// quoted when it holds a blank.
std::wstring InstallFolderArgument(const std::wstring &current_folder);
// "\"program\" /auto /command=1 /ins=FOLDER /silent \"program without extension\"".
std::wstring UpdateProgramCommandLine(const std::wstring &program, const std::wstring &install_folder);
inline constexpr std::size_t command_line_room = 1023;

// The message for the end of the query: 0 when the answer was read; 305 for
// the user's cancel; for a failed transfer 304 (name not resolved), 303
// (time-out) or 306; 306 for an answer that could not be read or applied.
int QueryEndMessage(int end_value, bool transfer_failed);

// Enabling rules of the settings dialog for a proxy type (0-2) and the box
// "save files".
struct SetupEnabling {
    bool open_settings;  // 1055
    bool address_port;   // 1001, 1002, 1005, 1006
    bool save_folder;    // 1020, 1021, 1022
};
SetupEnabling SetupEnablingFor(int proxy_type, int save_files);
