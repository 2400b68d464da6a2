// The package program's rules that need no file, window or process: where
// the cabinet lies in the program file, which cabinet member names may be
// extracted, and what the installer is told. Shared with the package builder.
#pragma once

#include <cstdint>
#include <string>

namespace package {

// The cabinet is appended to the program, followed by this trailer, which
// ends the file: a truncated file has lost it (or its hash no longer
// matches), so a cut-short download is recognised before anything is
// extracted.
constexpr char kTrailerMagic[8] = {'L', 'N', 'R', 'P', 'K', 'G', '0', '1'};
constexpr std::size_t kTrailerSize = 8 + 8 + 32;  // magic, cabinet size, SHA-256 of the cabinet

struct trailer {
    std::uint64_t cabinet_offset = 0;
    std::uint64_t cabinet_size = 0;
    unsigned char sha256[32] = {};
};

enum class trailer_status { ok, missing, bad_size };

// Reads the trailer from the last kTrailerSize bytes of a file of file_size bytes.
trailer_status ParseTrailer(const unsigned char *last_bytes, std::uint64_t file_size, trailer &out);
// The trailer bytes for a cabinet of that size and hash.
std::string BuildTrailer(std::uint64_t cabinet_size, const unsigned char (&sha256)[32]);

// A cabinet member name that stays inside the extraction folder: relative,
// no drive, no "." or ".." part, no empty part, no character Windows
// forbids in names, no part ending in a dot or blank, no device name
// ("CON", "nul.txt"). Both "\" and "/" separate parts.
bool IsSafeMemberName(const std::wstring &name);

// What the installer is started with, taken from the package program's own
// command line. The client's launch line
//   "PROGRAM" /auto /command=1 /ins=FOLDER /silent "PROGRAM-WITHOUT-EXTENSION"
// gives /auto /silent "FOLDER"; a double-click (no options) gives nothing,
// so that the installer asks, finds and shows as for a person.
struct launch {
    bool automatic = false;  // "/auto" was given
    bool silent = false;     // "/silent" was given
    std::wstring destination;  // the "/ins=" value, without quotes; empty when none
};
launch ParseLaunchLine(const wchar_t *command_line);
std::wstring BrevantArguments(const launch &l);

// Lower-case hex of a hash.
std::string Hex(const unsigned char *bytes, std::size_t count);

}  // namespace package

namespace package {

// The package program's own failures; any other exit code is the installer's.
enum exit_code {
    EXIT_PAYLOAD_MISSING = 101,  // no trailer: not a package, or cut short
    EXIT_PAYLOAD_DAMAGED = 102,  // the cabinet's hash does not match
    EXIT_NO_FOLDER = 103,        // no temporary folder could be made
    EXIT_EXTRACT_FAILED = 104,   // the cabinet could not be extracted, or lacks the installer
    EXIT_START_FAILED = 105      // the installer could not be started (also: elevation declined)
};

}  // namespace package
