// The package program: checks the cabinet appended to itself, extracts it
// into a fresh folder that only administrators can change, starts the
// installer there, waits, removes the folder and ends with the installer's
// exit code. It asks for administrator rights itself (its manifest): so it
// extracts as an administrator, and nobody else can change what the
// installer then reads and runs. Its own file is read through one handle,
// which others may only read, from the hash check to the last extracted byte.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "admin_folder.h"
#include "extract.h"
#include "library_search.h"
#include "payload.h"
#include "resolved_path.h"
#include "resource.h"
#include "sha256.h"

namespace {

using namespace package;

// "LinoraPackage.log" in the temporary folder: one line per step, so a
// failed unattended run leaves a reason behind.
void log_line(const std::wstring &text) {
    wchar_t path[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, path);
    if (!n || n > MAX_PATH - 20) return;
    wcscat(path, L"LinoraPackage.log");
    // Appended as administrator in the user's folder: never through a link put there.
    elevated::unique_handle h = elevated::OpenForAppend(path);
    int fd = h ? _open_osfhandle(reinterpret_cast<intptr_t>(h.get()), _O_APPEND | _O_BINARY) : -1;
    if (fd < 0) return;
    h.release();
    FILE *f = _fdopen(fd, "ab");
    if (!f) {
        _close(fd);
        return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::wstring line = text;
    int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    std::fprintf(f, "[%04d-%02d-%02dT%02d:%02d:%02d.%03d] [%lu] %s\r\n", now.wYear, now.wMonth, now.wDay, now.wHour,
                 now.wMinute, now.wSecond, now.wMilliseconds, GetCurrentProcessId(), bytes.c_str());
    std::fclose(f);
}

// A failure of our own: shown to a person (a double-click), only logged in
// an unattended run, where the client reports the exit code.
int fail(const launch &how, int code, UINT message, const std::wstring &why) {
    log_line(L"Failed: " + why + L" (exit code " + std::to_wstring(code) + L")");
    if (!how.automatic) {
        wchar_t caption[128], text[512];
        LoadStringW(nullptr, IDS_CAPTION, caption, 128);
        LoadStringW(nullptr, message, text, 512);
        MessageBoxW(nullptr, text, caption, MB_ICONERROR | MB_OK);
    }
    return code;
}

// Checks the appended cabinet against its trailer, through the handle it is then extracted through.
int check_payload(const launch &how, HANDLE file, trailer &t) {
    LARGE_INTEGER size;
    unsigned char last[kTrailerSize];
    DWORD got = 0;
    LARGE_INTEGER at;
    bool read = GetFileSizeEx(file, &size) && static_cast<std::uint64_t>(size.QuadPart) >= kTrailerSize &&
                (at.QuadPart = size.QuadPart - static_cast<LONGLONG>(kTrailerSize),
                 SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) &&
                ReadFile(file, last, kTrailerSize, &got, nullptr) && got == kTrailerSize;
    trailer_status status =
        read ? ParseTrailer(last, static_cast<std::uint64_t>(size.QuadPart), t) : trailer_status::missing;
    unsigned char hash[32];
    bool hashed = status == trailer_status::ok && Sha256OfFileRange(file, t.cabinet_offset, t.cabinet_size, hash);
    if (status != trailer_status::ok)
        return fail(how, EXIT_PAYLOAD_MISSING, IDS_DAMAGED, L"no package at the end of the file: cut short?");
    if (!hashed || memcmp(hash, t.sha256, 32) != 0) {
        std::string expected = Hex(t.sha256, 32);
        return fail(how, EXIT_PAYLOAD_DAMAGED, IDS_DAMAGED,
                    L"the package is damaged: its SHA-256 is not " + std::wstring(expected.begin(), expected.end()));
    }
    return 0;
}

// A folder of our own under the temporary folder that only administrators
// can change, held (so neither renamed nor replaced) until released.
bool make_folder(elevated::admin_folder &folder) {
    wchar_t temp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (!n || n > MAX_PATH - 40) return false;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[MAX_PATH];
        swprintf(name, MAX_PATH, L"%lsLNP%lx-%lx", temp, GetCurrentProcessId(), GetTickCount() + attempt);
        if (folder.Create(name, false)) return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return false;
}

// Starts the installer and waits for it; its exit code, or ours when it did not start.
int run_installer(const launch &how, const std::wstring &folder) {
    std::wstring program = folder + L"\\Brevant.exe";
    std::wstring arguments = BrevantArguments(how);
    log_line(L"Run: \"" + program + L"\" " + arguments);
    SHELLEXECUTEINFOW run{};
    run.cbSize = sizeof run;
    run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    run.lpFile = program.c_str();
    run.lpParameters = arguments.c_str();
    run.lpDirectory = folder.c_str();
    run.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&run) || !run.hProcess)
        return fail(how, EXIT_START_FAILED, IDS_START_FAILED,
                    L"ShellExecuteEx failed [" + std::to_wstring(GetLastError()) + L"]");
    WaitForSingleObject(run.hProcess, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(run.hProcess, &code)) code = EXIT_START_FAILED;
    CloseHandle(run.hProcess);
    log_line(L"Brevant ended with " + std::to_wstring(static_cast<int>(code)));
    return static_cast<int>(code);
}

int run(const wchar_t *command_line) {
    launch how = ParseLaunchLine(command_line);
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (!n || n >= MAX_PATH) return fail(how, EXIT_PAYLOAD_MISSING, IDS_DAMAGED, L"the program's path is too long");
    log_line(L"Started: \"" + std::wstring(self) + L"\" " + command_line);

    // Others may read it while we do, but neither change nor replace it.
    elevated::unique_handle file(CreateFileW(self, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return fail(how, EXIT_PAYLOAD_MISSING, IDS_DAMAGED, L"cannot open " + std::wstring(self));
    trailer t;
    if (int failed = check_payload(how, file.get(), t)) return failed;
    elevated::admin_folder work;
    if (!make_folder(work))
        return fail(how, EXIT_NO_FOLDER, IDS_EXTRACT_FAILED,
                    L"no temporary folder [" + std::to_wstring(GetLastError()) + L"]");
    // Extracted into and started from by the path resolved through the held handle, which leads through no link.
    const std::wstring folder = work.resolved();
    std::wstring error;
    int result;
    if (!ExtractCabinet(file.get(), t.cabinet_offset, t.cabinet_size, folder, error))
        result = fail(how, EXIT_EXTRACT_FAILED, IDS_EXTRACT_FAILED, L"extraction into " + folder + L": " + error);
    else if (GetFileAttributesW((folder + L"\\Brevant.exe").c_str()) == INVALID_FILE_ATTRIBUTES ||
             GetFileAttributesW((folder + L"\\Brevant.INF").c_str()) == INVALID_FILE_ATTRIBUTES)
        result = fail(how, EXIT_EXTRACT_FAILED, IDS_EXTRACT_FAILED, L"the package holds no Brevant.exe and Brevant.INF");
    else
        result = run_installer(how, folder);
    file.reset();
    work.Release();
    if (!RemoveTree(folder)) log_line(L"Could not remove " + folder);
    log_line(L"Finished: " + std::to_wstring(result));
    return result;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR command_line, int) {
    elevated::RestrictLibrarySearch();
    // The shell may use COM to start the installer (and to ask for elevation).
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    int result = run(command_line);
    if (SUCCEEDED(com)) CoUninitialize();
    return result;
}
