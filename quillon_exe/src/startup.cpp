// Start-up and clean-up of the client, in the order the run needs them.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <tlhelp32.h>
#include <psapi.h>
#include <sddl.h>

#include <clocale>
#include <cstdarg>
#include <ctime>
#include <locale>
#include <vector>

#include "admin_folder.h"
#include "resolved_path.h"
#include "client_log.h"
#include "download.h"
#include "elevation_args.h"
#include "file_replace.h"
#include "installed_info.h"
#include "instance_mutex.h"
#include "lumet.h"
#include "owner_restart.h"
#include "product_registry.h"
#include "quillon_app.h"
#include "resource.h"
#include "text_convert.h"

namespace {

const wchar_t *const origin = L"CQuillonApp::InitInstance";
const wchar_t *const database_name = L"lumet.dat";
const UINT check_result_message = 0x0421;

std::vector<std::wstring> own_arguments() {
    std::vector<std::wstring> out;
    for (int i = 1; i < __argc; ++i) out.emplace_back(__wargv[i]);
    return out;
}

std::wstring full_path(const std::wstring &path) {
    wchar_t buffer[MAX_PATH * 2];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, buffer, nullptr);
    return n && n < MAX_PATH * 2 ? std::wstring(buffer, n) : path;
}

// The folder this run was started in: an elevated copy's product folder.
std::wstring start_folder() {
    wchar_t start[MAX_PATH * 2];
    DWORD n = GetCurrentDirectoryW(MAX_PATH * 2, start);
    return n && n < MAX_PATH * 2 ? std::wstring(start, n) : std::wstring();
}

// The long form of a full path, where it exists (a short "PROGRA~1" names the same folder).
std::wstring long_path(const std::wstring &path) {
    wchar_t buffer[MAX_PATH * 2];
    DWORD n = GetLongPathNameW(path.c_str(), buffer, MAX_PATH * 2);
    return n && n < MAX_PATH * 2 ? std::wstring(buffer, n) : path;
}

// A folder's path as the system resolves it, links followed; "" when it cannot be opened.
std::wstring resolved_folder(const std::wstring &path) {
    elevated::unique_handle h(CreateFileW(path.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h ? elevated::FinalPathOf(h.get()) : std::wstring();
}

// An elevated copy takes its settings and log only from its start folder,
// the product folder that the launcher and the route planner pass: a path
// an unprivileged caller chose could hand it settings (update address,
// proxy) and a file to append to as administrator. Both are compared, and
// then used, in the form the system resolves for their folder, as is the
// start folder: text that leads through a link could be turned elsewhere
// after the check.
bool settings_from_start_folder(CMyCommandLineInfo &info, logcoreheader *core) {
    const std::wstring folder = start_folder();
    for (std::wstring *path : {&info.m_strIniFile, &info.m_strLogFile}) {
        if (path == &info.m_strLogFile && path->empty()) continue;
        const std::wstring full = full_path(*path);
        const std::size_t slash = full.find_last_of(L'\\');
        const std::wstring above = slash == std::wstring::npos ? std::wstring() : resolved_folder(full.substr(0, slash + 1));
        const std::wstring file = above.empty() ? std::wstring() : above + (above.back() == L'\\' ? L"" : L"\\") + full.substr(slash + 1);
        if (folder.empty() || file.empty() || !NamesFileInFolder(file, folder)) {
            WriteLogLine(core, origin,
                         FormatText(L"\"%s\" is not a file in the start folder \"%s\": refused.", path->c_str(), folder.c_str()));
            return false;
        }
        *path = file;
    }
    return true;
}

// The installation folder the installer recorded, in folder; false when
// there is no record. A record that is there but cannot be read leaves
// folder empty, which matches no start folder.
bool recorded_product_folder(std::wstring &folder) {
    folder.clear();
    HKEY key = nullptr;
    LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key);
    if (r == ERROR_FILE_NOT_FOUND) return false;
    if (r != ERROR_SUCCESS) return true;
    wchar_t buffer[513] = {};
    DWORD type = 0, size = 1024;  // as much as the installer reads
    r = RegQueryValueExW(key, kProductPathValue, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size);
    RegCloseKey(key);
    if (r == ERROR_FILE_NOT_FOUND) return false;
    // Taken as written, as the installer takes it: expanding would read the
    // user's own environment variables.
    if (r == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) folder = buffer;
    return true;
}

}  // namespace

std::wstring ModuleFolder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

CQuillonApp::CQuillonApp() {
    if (logging_initialize(&m_core) != 0) m_core = nullptr;
}

CQuillonApp::~CQuillonApp() {
    if (m_core) logging_terminate(m_core);
}

void CQuillonApp::Log(const wchar_t *from, const wchar_t *format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring message = FormatTextV(format, args);
    va_end(args);
    WriteLogLine(m_core, from, message);
}

BOOL CQuillonApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{sizeof controls, 0xFF};
    InitCommonControlsEx(&controls);
    std::setlocale(LC_ALL, "");
    try {
        std::locale::global(std::locale(""));
    } catch (const std::exception &) {
        // The C++ runtime may not know the user's locale by name; the C one is set.
    }
    m_strAppName = L"ソフトウェア・アップデート";

    if (dl_get_api_version() != 1) return FALSE;

    CMyCommandLineInfo info;
    ParseCommandLine(info, own_arguments());
    if (info.m_strIniFile.empty()) return FALSE;

    if (info.mode != 3 && !elevated::IsAdministrator()) {
        RunElevated();
        return FALSE;
    }
    elevated::unique_handle start_hold;
    if (info.m_bErase) {
        // The copy removes its own folder at the end: never the product folder it starts in.
        std::wstring own = ModuleFolder();
        if (own.size() > 3) own.pop_back();
        if (_wcsicmp(long_path(own).c_str(), long_path(start_folder()).c_str()) == 0 || elevated::SameEntry(own, start_folder()))
            return FALSE;
        // The start folder as the system resolves it becomes the current
        // folder, and is held for the run: the starter's text may lead through
        // a link it could turn elsewhere after the checks below, and every
        // path built on the start folder from here on names the folder checked.
        const std::wstring start = resolved_folder(start_folder());
        if (start.empty() || !SetCurrentDirectoryW(start.c_str()) || !(start_hold = elevated::HoldFolder(start))) {
            RemoveDirectoryAll(own);
            return FALSE;
        }
        if (!settings_from_start_folder(info, m_core)) {
            RemoveDirectoryAll(own);  // as without a settings file, and the copy is not left behind
            return FALSE;
        }
        std::wstring recorded;
        if (recorded_product_folder(recorded) && !elevated::SameEntry(start_folder(), recorded)) {
            WriteLogLine(m_core, origin,
                         FormatText(L"The start folder \"%s\" is not the installation folder \"%s\": refused.",
                                    start_folder().c_str(), recorded.c_str()));
            RemoveDirectoryAll(own);
            return FALSE;
        }
        SetTimetableLibraryFolder(start_folder());
    }

    bool foreign_mutex = false;
    elevated::unique_handle work_hold;
    HANDLE mutex = DoIExist(foreign_mutex);
    if (!mutex) return FALSE;

    m_profile.SetPath(full_path(info.m_strIniFile));
    if (!info.m_strLogFile.empty()) OpenLogFile(info.m_strLogFile, !info.m_bErase);

    SYSTEMTIME now;
    GetLocalTime(&now);
    Log(nullptr, L"============================%04d/%02d/%02d============================", now.wYear, now.wMonth,
        now.wDay);
    Log(origin, L"Command Line: %s", PathGetArgsW(GetCommandLineW()));
    if (foreign_mutex)
        Log(origin, L"Global\\QUILLON@ORVANE was made by someone else, not by a run of the client: going on.");

    ReadUserAgent();

    if (info.m_bErase) {
        m_workDir = ModuleFolder();
        if (m_workDir.size() > 3) m_workDir.pop_back();  // no trailing backslash but on a root
    } else {
        wchar_t folder[MAX_PATH];
        if (!CreateTempDirectory(L"ORV", folder, &work_hold)) {
            AppMessageBox(nullptr, IDS_WORK_FOLDER_FAILED, MB_ICONERROR);
            CloseHandle(mutex);
            return FALSE;
        }
        m_workDir = folder;
    }
    Log(origin, L"Working Directory: %s", m_workDir.c_str());
    // Held for the run: downloaded programs are checked and started in it, so it must stay this folder.
    if (!work_hold) work_hold = elevated::HoldFolder(m_workDir);

    std::wstring database = database_name;
    bool copied_in = false;
    if (info.mode != 1) {
        bool exists = PathFileExistsW(database_name) != FALSE;
        Log(origin, L"PathFileExists(\"%s\") %s.", database_name, exists ? L"succeeded" : L"failed");
        database = m_workDir + L"\\" + database_name;
        if (exists) {
            if (!CopyFileW(database_name, database.c_str(), FALSE)) {
                Log(origin, L"CopyFile(\"%s\", \"%s\", FALSE) failed. [%u]", database_name, database.c_str(),
                    GetLastError());
                AppMessageBox(nullptr, IDS_INIT_FAILED, MB_ICONERROR);
                work_hold.reset();
                RemoveDirectoryAll(m_workDir);
                CloseHandle(mutex);
                return FALSE;
            }
            copied_in = true;
        }
    }

    HWND owner = info.m_hOwner && IsWindow(info.m_hOwner) ? info.m_hOwner : nullptr;
    DWORD owner_process = 0;
    std::wstring owner_name = owner ? GetOwnerModuleName(owner, owner_process) : std::wstring();
    Log(origin, L"Owner Name: %s", owner_name.c_str());
    Log(origin, L"Process Id: %u", owner_process);
    HANDLE owner_token = GetOwnerToken(owner_process);
    m_bU3 = info.m_bU3;
    m_bModeless = info.m_bModeless;
    m_bForce = info.m_bForce;

    bool restart = false;
    std::string utf8_database = ToUtf8(database);
    if (utf8_database.size() > 1024) utf8_database.clear();  // the library takes at most 1,024 bytes
    Log(origin, L"lumet_open(\"%s\") calling.", database.c_str());
    int opened = utf8_database.empty() ? -1 : lumet_open(utf8_database.c_str());
    if (opened != 0) {
        Log(origin, L"lumet_open() failed. [%d]", opened);
        AppMessageBox(nullptr, IDS_DATABASE_FAILED, MB_ICONERROR);
    } else {
        Log(origin, L"lumet_open() succeeded.");
        int result = -1;
        switch (info.mode) {
        case 0:
            result = DoAction(info.m_strTitle, owner, false);
            break;
        case 1:
            result = DoBus(info.m_strTitle, owner);
            break;
        case 2:
            result = DoBusReinstall(info.m_strTitle, owner);
            break;
        case 3:
            result = DoCheck();
            if (!PostMessageW(owner, check_result_message, static_cast<WPARAM>(result), 0))
                Log(origin, L"【Err】\t:PostMessage-false");
            break;
        case 4:
            DoAction(info.m_strTitle, owner, true);
            break;
        case 5:
            DoSetup(owner);
            break;
        default:
            break;
        }
        restart = OwnerRestartWanted(info.mode, result, m_result, m_bU3);
    }

    lumet_close();
    CloseHandle(mutex);

    if (OwnerRestartDue(restart, owner_name, owner && IsWindow(owner))) RestartOwner(owner_name, info.m_strOptions, owner_token);
    if (owner_token) CloseHandle(owner_token);

    // Replaced whole: a crash leaves the old database or the new one.
    if (copied_in && !ReplaceFileWithCopy(database, database_name))
        Log(origin, L"CopyFile(\"%s\", \"%s\", FALSE) failed. [%u]", database.c_str(), database_name, GetLastError());

    work_hold.reset();
    RemoveDirectoryAll(m_workDir);
    return FALSE;
}

HANDLE CQuillonApp::DoIExist(bool &foreign) {
    const wchar_t *from = L"CQuillonApp::DoIExist";
    const wchar_t *name = L"Global\\QUILLON@ORVANE";
    Log(from, L"start.");
    Log(from, L"MutexName : %s", name);
    HANDLE mutex = nullptr;
    DWORD error = ERROR_INVALID_SECURITY_DESCR;
    for (const wchar_t *access : {kInstanceMutexAccess, kInstanceMutexAccessNoOwner}) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(access, SDDL_REVISION_1, &sd, nullptr)) continue;
        SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
        mutex = CreateMutexW(&attributes, FALSE, name);
        error = GetLastError();  // before anything else can reset it
        LocalFree(sd);
        // Only a run without administrator rights may not name the administrators as owner.
        if (mutex || error != ERROR_INVALID_OWNER) break;
    }
    const bool existed = mutex && error == ERROR_ALREADY_EXISTS;
    foreign = false;
    Log(from, L"CreateMutex");
    const instance_verdict verdict = JudgeInstanceMutex(mutex != nullptr, existed, error,
                                                        mutex ? OwnerOfMutex(mutex) : mutex_owner::unknown,
                                                        elevated::IsAdministrator());
    if (verdict == instance_verdict::running && mutex) {
        Log(from, L"CreateMutexErr");
        Log(from, L"hMutex : %d", static_cast<int>(reinterpret_cast<INT_PTR>(mutex)));
        BOOL closed = CloseHandle(mutex);
        Log(from, L"CloseHandleErr : %d", closed ? 0 : static_cast<int>(GetLastError()));
        mutex = nullptr;
    } else if (verdict == instance_verdict::foreign) {
        // Not a run of ours: whoever made it must not be able to stop every update.
        Log(from, L"%s was made by someone else, not by a run of the client: going on. [%u]", name, error);
        foreign = true;
        if (!mutex) mutex = CreateMutexW(nullptr, FALSE, nullptr);  // a handle of our own for the close at the end
    }
    Log(from, L"end.");
    return mutex;
}

bool CQuillonApp::RunElevated(BOOL(WINAPI *launch)(SHELLEXECUTEINFOW *)) {
    // The copy runs as administrator from "QLD" and loads the libraries beside
    // it first: nobody but an administrator may change that folder once the
    // copy is made. Files are written through handles that others may only
    // read, so none is swapped before the folder is locked; the lock then
    // checks that nothing was added meanwhile; the folder's handle is held
    // until the copy has started, so it is not renamed and replaced, and from
    // then on the running copy's own file keeps it in place.
    wchar_t folder[MAX_PATH];
    elevated::admin_folder copy_folder;
    if (!NewTempName(L"QLD", folder) || !copy_folder.Create(folder, !elevated::IsAdministrator())) return false;
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring from = ModuleFolder();
    // Started by the path the system resolved through the held handle: the text may lead through a link.
    const std::wstring copy = copy_folder.resolved() + L"\\" + PathFindFileNameW(self);
    std::vector<std::wstring> names;
    std::vector<elevated::unique_handle> held;
    bool copied = true;
    auto add = [&](const std::wstring &source, const std::wstring &name) {
        elevated::unique_handle file = copy_folder.NewFile(name);
        copied = copied && file && elevated::CopyInto(source, file.get());
        names.push_back(name);
        held.push_back(std::move(file));
    };
    add(self, PathFindFileNameW(self));
    for (const wchar_t *library : {L"lumet.dll", L"download.dll", L"logging.dll"}) add(from + library, library);
    copied = copied && copy_folder.Lock(names);
    held.clear();  // locked: the copy may open them now
    const std::wstring parameters = BuildElevatedParameters(own_arguments(), full_path);
    // The copy expects to start where the client lives.
    std::wstring start = from;
    if (start.size() > 3) start.pop_back();
    SHELLEXECUTEINFOW run{};
    run.cbSize = sizeof run;
    run.fMask = SEE_MASK_NOCLOSEPROCESS;
    run.lpVerb = L"runas";
    run.lpFile = copy.c_str();
    run.lpParameters = parameters.c_str();
    run.lpDirectory = start.c_str();
    run.nShow = SW_SHOWNORMAL;
    const bool started = copied && launch(&run);
    if (!started) {
        copy_folder.Unlock();  // locked, it could only be removed by an administrator
        copy_folder.Release();
        RemoveDirectoryAll(folder);  // nobody else would remove the copy
        return false;
    }
    copy_folder.Release();
    if (run.hProcess) CloseHandle(run.hProcess);
    return true;
}

void CQuillonApp::OpenLogFile(const std::wstring &requested, bool may_fall_back) {
    std::wstring path;
    HANDLE h = CreateFileW(requested.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        path = requested;
    } else if (may_fall_back) {  // never for an elevated copy: the temporary folder is the user's
        wchar_t temp[MAX_PATH];
        if (GetTempPathW(MAX_PATH, temp)) {
            std::wstring fallback = std::wstring(temp) + PathFindFileNameW(requested.c_str());
            h = CreateFileW(fallback.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                CloseHandle(h);
                path = fallback;
            }
        }
    }
    // The logging library opens the log by its ANSI spelling: one that names
    // another file (the yen sign is a backslash in code page 932) could lead
    // out of the folder that was checked, so the run goes on without a log.
    std::string ansi;
    logstreamheader *stream = nullptr;
    if (path.empty() || !m_core || !ToAnsiExactly(path, ansi) || logging_create_file_stream(ansi.c_str(), 1, &stream) != 0)
        return;
    logging_set_rotation_by_size(stream, 0xA00000ull);
    logging_set_rotation_count(stream, 2ull);
    if (logging_attach_stream(m_core, stream) < 0) logging_destroy_stream(stream);
}

void CQuillonApp::ReadUserAgent() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(self, &ignored);
    if (!size) return;
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(self, 0, size, data.data())) return;
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    struct translation {
        WORD language, code_page;
    } *pairs = nullptr;
    wchar_t *name = nullptr;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) || !fixed) return;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&pairs), &length) ||
        length < sizeof(translation))
        return;
    std::wstring block = FormatText(L"\\StringFileInfo\\%04X%04X\\InternalName", pairs[0].language, pairs[0].code_page);
    if (!VerQueryValueW(data.data(), block.c_str(), reinterpret_cast<void **>(&name), &length) || !name) return;
    m_userAgent = FormatText(L"%s/%u.%u", name, HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS));
}

std::wstring CQuillonApp::GetOwnerModuleName(HWND owner, DWORD &process_id) {
    process_id = 0;
    GetWindowThreadProcessId(owner, &process_id);
    if (!process_id) return {};
    std::wstring name;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
            if (entry.th32ProcessID == process_id) {
                name = entry.szExeFile;
                break;
            }
        CloseHandle(snapshot);
    }
    if (name.empty()) {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id);
        if (process) {
            HMODULE first = nullptr;
            DWORD needed = 0;
            wchar_t path[MAX_PATH];
            if (EnumProcessModules(process, &first, sizeof first, &needed) &&
                GetModuleFileNameExW(process, first, path, MAX_PATH))
                name = path;
            CloseHandle(process);
        }
    }
    return name;
}

HANDLE CQuillonApp::GetOwnerToken(DWORD process_id) {
    if (!process_id) return nullptr;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process_id);
    if (!process) return nullptr;
    HANDLE token = nullptr, duplicate = nullptr;
    if (OpenProcessToken(process, TOKEN_DUPLICATE, &token)) {
        if (!DuplicateTokenEx(token,
                              TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ADJUST_DEFAULT |
                                  TOKEN_ADJUST_SESSIONID,
                              nullptr, SecurityImpersonation, TokenPrimary, &duplicate))
            duplicate = nullptr;
        CloseHandle(token);
    }
    CloseHandle(process);
    return duplicate;
}

void CQuillonApp::RestartOwner(const std::wstring &owner_name, const std::wstring &options, HANDLE token) {
    Log(origin, L"親アプリを再起動します。");
    Log(origin, L"%s %s", owner_name.c_str(), options.c_str());
    wchar_t current[MAX_PATH], program[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    if (!PathCombineW(program, current, owner_name.c_str())) return;
    if (token) {
        std::wstring command = program;
        if (command.find(L' ') != std::wstring::npos) command = L"\"" + command + L"\"";
        command += L" " + options;
        if (command.size() <= 2048) {
            std::vector<wchar_t> line(command.begin(), command.end());
            line.push_back(L'\0');
            STARTUPINFOW si{};
            si.cb = sizeof si;
            PROCESS_INFORMATION pi{};
            BOOL started = CreateProcessWithTokenW(token, 0, nullptr, line.data(), 0, nullptr, current, &si, &pi);
            DWORD error = GetLastError();
            Log(origin, L"CreateProcessWithTokenW() %s. [%u]", started ? L"succeeded" : L"failed", started ? 0 : error);
            if (started) {
                CloseHandle(pi.hThread);
                CloseHandle(pi.hProcess);
                return;
            }
        }
    }
    HINSTANCE shell = ShellExecuteW(nullptr, L"open", program, options.c_str(), current, SW_SHOWNORMAL);
    bool ok = reinterpret_cast<INT_PTR>(shell) >= 32;
    Log(origin, L"ShellExecute() %s. [%u]", ok ? L"succeeded" : L"failed", ok ? 0 : GetLastError());
}
