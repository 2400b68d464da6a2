/*
 * Pure helpers of the update session that use no window and keep no state. They vet a file name
 * taken from a server URL, turn byte and program counts into the overall progress figure, and
 * build the counter report address and the update programs' command line. They also map the
 * query's end to a message number and derive the settings dialog's enabling, so they can be called
 * in any order.
 */
#include "session_rules.h"

#include <cwchar>

std::wstring FileNameFromUrl(const std::wstring &url) {
    // Only "/" splits, so a backslash stays in the name and the scan below refuses it: "a/b\c.exe"
    // gives "b\c.exe", and then "".
    std::size_t slash = url.find_last_of(L'/');
    std::wstring name = slash == std::wstring::npos ? url : url.substr(slash + 1);
    if (name.empty() || name == L"." || name == L"..") return {};
    for (wchar_t c : name)
        if (c < 32 || std::wcschr(L"\\/:*?\"<>|", c)) return {};
    // The system drops trailing dots and blanks, so "..." or " " would name the folder itself.
    if (name.find_last_not_of(L". ") == std::wstring::npos) return {};
    if (IsDeviceName(name)) return {};
    return name;
}

bool IsDeviceName(const std::wstring &name) {
    // The system takes the part before the first dot, blanks dropped, as a device when it is one of these.
    std::wstring stem = name.substr(0, name.find(L'.'));
    // For an all-blank stem find_last_not_of gives npos, and npos + 1 wraps to 0, so erase empties
    // the stem.
    stem.erase(stem.find_last_not_of(L' ') + 1);
    for (wchar_t &c : stem)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    for (const wchar_t *device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (stem == device) return true;
    // COM and LPT count only with one digit 1-9 or a superscript one, two or three, so "COM10" and
    // "LPT0" stay ordinary names.
    return stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
           ((stem[3] >= L'1' && stem[3] <= L'9') || stem[3] == L'\u00B9' || stem[3] == L'\u00B2' || stem[3] == L'\u00B3');
}

int DownloadPercent(std::uint64_t done, std::uint64_t total) {
    // With nothing to count the division is avoided and the bar sits at half, where the run phase
    // starts.
    if (total == 0) return 50;
    // The product comes before the division so small shares are not lost: 3 of 12 bytes gives 3 x
    // 50 / 12 = 12.
    return static_cast<int>(done * 50 / total);
}

// k + 1 counts program k as finished: with n = 4, k = 0 gives 62 and k = 3 gives 100; with no
// programs the bar is full.
int RunPercent(std::size_t k, std::size_t n) { return n ? static_cast<int>(50 + 50 * (k + 1) / n) : 100; }

std::wstring CounterAddress(const std::wstring &base, const std::vector<std::wstring> &names) {
    static const wchar_t hex[] = L"0123456789ABCDEF";
    std::wstring address = base + L"?dllist=";
    for (const std::wstring &name : names) {
        for (wchar_t c : name) {
            // A 0 is caught by c < 0x20 before wcschr is reached, which would otherwise match the
            // set's terminator.
            if (c < 0x20 || c == 0x7F || (c != 0 && std::wcschr(L"&#%+= ", c))) {
                address += L'%';
                // Every encoded character is at most 0x7F, so two hex digits hold it: a blank
                // becomes "%20".
                address += hex[(c >> 4) & 0xF];
                address += hex[c & 0xF];
            } else {
                address += c;
            }
        }
        // The last name gets its comma too; an empty list gives just base + "?dllist=".
        address += L',';
    }
    return address;
}

std::wstring InstallFolderArgument(const std::wstring &current_folder) {
    std::wstring folder = current_folder;
    // size > 1 keeps a lone "\" as it is, while "C:\" becomes "C:".
    if (folder.size() > 1 && folder.back() == L'\\') folder.pop_back();
    if (folder.find(L' ') != std::wstring::npos) folder = L"\"" + folder + L"\"";
    return folder;
}

std::wstring UpdateProgramCommandLine(const std::wstring &program, const std::wstring &install_folder) {
    std::size_t name = program.find_last_of(L'\\');
    std::size_t dot = program.find_last_of(L'.');
    // A dot counts only after the last backslash: "C:\a.b\setup" keeps the whole path as stem,
    // "C:\a\setup.exe" gives "C:\a\setup".
    std::wstring stem = dot != std::wstring::npos && (name == std::wstring::npos || dot > name) ? program.substr(0, dot) : program;
    return L"\"" + program + L"\" /auto /command=1 /ins=" + install_folder + L" /silent \"" + stem + L"\"";
}

int QueryEndMessage(int end_value, bool transfer_failed) {
    // Checked first, so a cancel is never reported as a failed transfer.
    if (end_value == -1) return 305;
    if (transfer_failed) {
        if (end_value == 3) return 304;
        if (end_value == 4) return 303;
        return 306;
    }
    // The unsigned cast sends negative values as well as those above 399 to 306; only 0 to 399
    // gives 0.
    return static_cast<unsigned>(end_value) > 399 ? 306 : 0;
}

SetupEnabling SetupEnablingFor(int proxy_type, int save_files) {
    // Any proxy type other than 1 or 2 enables neither the settings button nor address and port.
    return SetupEnabling{proxy_type == 1, proxy_type == 2, save_files != 0};
}
