/*
 * Implements the shared test helpers around session settings, temporary folders, files, text
 * conversion, child processes, the product's registry path and links. Problems a test should see
 * are reported through ADD_FAILURE rather than by throwing, and the helper hands back a harmless
 * value so that the test can go on. Child processes are started from the build's bin folder unless
 * given a path, and are ended with the object. Links are first made with the Windows call and
 * otherwise with the host's ln under Wine; removal goes through the host's rm whenever a host path
 * can be had.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testing_support {

// An unset or empty variable yields loopback port 1, so a test that goes on fails to connect
// rather than crashing. The value is widened byte by byte, which keeps only ASCII unchanged.
std::wstring peer(const char *name) {
    const char *value = std::getenv(name);
    if (!value || !*value) {
        ADD_FAILURE() << name << " is not set: start the test session (tools/session.sh start BUILD)";
        return L"127.0.0.1:1";
    }
    return std::wstring(value, value + std::strlen(value));
}

temp_folder::temp_folder() {
    // The counter is shared by all instances and atomic, so two folders made in the same tick of
    // one process still differ in their last part, e.g. ...-4242-123456-0 and ...-4242-123456-1.
    static std::atomic<int> counter{0};
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    // Wine reuses process ids soon: the start time keeps a folder a failed
    // run left behind from meeting a later process's.
    path_ = std::wstring(base) + L"linora-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
    // Anything already at that path is cleared first, so the folder always starts empty.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

temp_folder::~temp_folder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when a file inside is still open
    // or cannot be removed.
    std::filesystem::remove_all(path_, ignored);
}

// Any existing entry counts, folders included.
bool file_exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A missing or unreadable file gives an empty string, the same as an empty file.
std::string read_file(const std::wstring &path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An existing file is truncated; failures are not reported.
void write_file(const std::wstring &path, const std::string &bytes) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The first call measures the UTF-8 length and the second fills a buffer of that size; an empty
// input gives n=0 and an empty string.
std::string utf8(const std::wstring &s) {
    int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// CP_ACP is the session's code page, 932 on the intended Japanese setup; characters it lacks are
// replaced by the system's default character.
std::string ansi(const std::wstring &s) {
    int n = WideCharToMultiByte(CP_ACP, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, s.c_str(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// E.g. a CR LF b CR LF gives a and b; a CR LF b gives a and b plus a failure for b; an empty text
// gives no lines, and CR LF CR LF gives one empty line.
std::vector<std::string> crlf_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "last line without CR LF: " << text.substr(start);
            lines.push_back(text.substr(start));
            break;
        }
        std::string line = text.substr(start, end - start);
        if (line.find_first_of("\r\n") != std::string::npos) ADD_FAILURE() << "lone CR or LF in: " << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

// Turns a host path from the session, e.g. /tmp/peer, into Z:\tmp\peer, relying on Wine's Z: drive
// mapping the host root.
std::wstring peer_folder(const char *name) {
    std::wstring path = peer(name);
    for (wchar_t &c : path)
        if (c == L'/') c = L'\\';
    return L"Z:" + path;
}

child_process::child_process(const std::wstring &program, const std::wstring &arguments, const std::wstring &folder) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring bin(self);
    bin.resize(bin.find_last_of(L'\\') + 1);
    // A bare name is a program of this build; a path is taken as it is.
    bool is_path = program.find(L'\\') != std::wstring::npos;
    // The program is quoted so that spaces in its path survive; the arguments are passed on
    // exactly as given.
    std::wstring command = L"\"" + (is_path ? program : bin + program) + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
        // Only the process handle is kept; on failure process_ stays null, so started() is false
        // and wait() returns -1.
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        id_ = pi.dwProcessId;
    } else {
        ADD_FAILURE() << "cannot start " << utf8(command) << " (" << GetLastError() << ")";
    }
}

child_process::~child_process() {
    if (process_) {
        // A child still running when the object goes away is ended with exit code 1, so no test
        // leaves processes behind.
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
        CloseHandle(process_);
    }
}

int child_process::wait(unsigned milliseconds) {
    // A timeout, a failed wait and a process never started all give -1; a child that itself exits
    // with -1 looks the same.
    if (!process_ || WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}

namespace {
const wchar_t product_key[] = L"Software\\Orvane\\LinoraVER.5";
}

// Creates the key under HKEY_LOCAL_MACHINE when needed; e.g. C:\prod is stored as C:\prod\, and
// the byte size counts the terminating null.
bool set_product_path(const std::wstring &folder) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, product_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    std::wstring path = folder + L"\\";
    LONG r = RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
                            static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

// The result is ignored, so a key that is already gone goes unnoticed.
void remove_product_path() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, product_key); }

}  // namespace testing_support

namespace testing_support {

namespace {

// The host's path of a Windows path under Wine; "" elsewhere.
std::string unix_path(const std::wstring &path) {
    using unix_name_fn = char *(CDECL *)(const wchar_t *);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // Outside Wine kernel32 has no such export, so the lookup gives null and an empty string is
    // returned.
    auto unix_name = reinterpret_cast<unix_name_fn>(reinterpret_cast<void *>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (!unix_name) return "";
    char *name = unix_name(path.c_str());
    if (!name) return "";
    std::string out = name;
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

bool is_link(const std::wstring &path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    // Any reparse point counts, whether a junction, a symbolic link or a host link as Wine reports
    // it.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

// Runs a host program under Wine (which starts it as it would a Windows
// one) and waits until done() or about 5 s have passed.
template <class Done>
bool run_host(std::wstring command, Done done) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // Polls every 50 ms up to 100 times, about 5 s, then asks done() once more so that a result
    // arriving at the very end still counts.
    for (int i = 0; i < 100 && !done(); ++i) Sleep(50);
    return done();
}

// Each byte becomes one wide character, so only ASCII comes through unchanged.
std::wstring widened(const std::string &ascii) { return std::wstring(ascii.begin(), ascii.end()); }

bool make_link(const std::wstring &link, const std::wstring &target) {
    // A missing target gives INVALID_FILE_ATTRIBUTES, whose bits include the directory flag, so it
    // is linked as a folder.
    const DWORD kind = (GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_DIRECTORY) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    // The Windows link counts only if it is then seen as a reparse point; otherwise both paths are
    // mapped to host paths for the host's ln.
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), kind | 2 /* unprivileged */) && is_link(link)) return true;
    const std::string from = unix_path(target), at = unix_path(link);
    if (from.empty() || at.empty()) return false;
    return run_host(L"Z:\\bin\\ln -s \"" + widened(from) + L"\" \"" + widened(at) + L"\"", [&] { return is_link(link); });
}

void remove_link(const std::wstring &link) {
    // Wine's RemoveDirectoryW follows a host link and removes its target,
    // leaving the link dangling (and its folder undeletable): there the host
    // removes the link itself.
    const std::string at = unix_path(link);
    // Under Wine a host path exists, and rm removes the link while the wait lasts until the path
    // no longer exists; elsewhere only an existing reparse point is removed, as a directory link.
    if (!at.empty()) {
        run_host(L"Z:\\bin\\rm -f \"" + widened(at) + L"\"",
                 [&] { return GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; });
    } else if (is_link(link)) {
        RemoveDirectoryW(link.c_str());
    }
}

}  // namespace testing_support
