// The package builder: checks a package folder (Brevant.INF read by the
// installer's own rules, the files its "copy" lines name), packs the folder
// and the installer into a cabinet, appends it to the package program, and
// gives the answer lines that offer the package; with the publisher's key
// it signs the package too. It also makes key pairs and signs any file.
//   package_builder [/title:TITLE] /url:URL [/key:KEY.key] FOLDER OUTPUT.exe
//   package_builder /newkey:NAME          (writes NAME.key and NAME.pub)
//   package_builder /sign:KEY.key FILE    (writes FILE.sig)
#include <windows.h>

#include <string>
#include <vector>

#include "answer.h"
#include "brevant.h"
#include "cabinet_writer.h"
#include "extract.h"
#include "info_check.h"
#include "key_files.h"
#include "payload.h"
#include "resource.h"
#include "sha256.h"
#include "steps.h"

namespace {

// Console text: wide to a console, the ANSI code page to a file or pipe.
void say(const std::wstring &text, bool error = false) {
    // GetConsoleMode succeeds only for a console handle; a file or pipe takes the ANSI branch,
    // where characters the code page lacks are replaced.
    HANDLE out = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode, written;
    std::wstring line = text + L"\r\n";
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, line.c_str(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    int n = WideCharToMultiByte(CP_ACP, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), n, nullptr, nullptr);
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Returns exit code 1, while usage errors return 2 and success 0; nothing names what was not
// written, for example "no key written".
int failed(const std::wstring &why, const wchar_t *nothing = L"no package written") {
    say(L"package_builder: " + why + L"; " + nothing, true);
    return 1;
}

bool is_file(const std::wstring &path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool read_all(const std::wstring &path, std::string &bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    DWORD got = 0;
    // Files of 16 MiB (1 << 24 bytes) or more are refused.
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart < (1 << 24);
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        // An empty file succeeds with no bytes; a short read fails.
        ok = bytes.empty() || (ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                               got == bytes.size());
    }
    CloseHandle(h);
    return ok;
}

// Every file under folder, with its name relative to root; folder links are not followed.
void collect(const std::wstring &root, const std::wstring &relative, const std::wstring &skip,
             std::vector<cabinet_member> &members) {
    // relative is empty only at the top level, so names there get no leading backslash.
    std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    // A folder that cannot be listed adds nothing and reports no error.
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring rel = relative.empty() ? name : relative + L"\\" + name;
        // Every reparse point is skipped, file or folder, so links never pull in files from
        // elsewhere.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) collect(root, rel, skip, members);
        else if (_wcsicmp((root + L"\\" + rel).c_str(), skip.c_str()) != 0) members.push_back({root + L"\\" + rel, rel});
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool append_file(HANDLE out, const std::wstring &path) {
    HANDLE in = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    // Copies in 1 MiB chunks until ReadFile reports 0 bytes at end of file.
    std::vector<char> buffer(1 << 20);
    DWORD got = 0, written = 0;
    bool ok = true;
    while (ok && ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got)
        ok = WriteFile(out, buffer.data(), got, &written, nullptr) && written == got;
    CloseHandle(in);
    return ok;
}

// A program the builder carries in its resources; null when it has none.
const void *carried(int id, DWORD &size) {
    // A null module searches the builder's own executable.
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    size = found ? SizeofResource(nullptr, found) : 0;
    // Null when the resource is missing, cannot be loaded or is empty.
    return loaded && size ? LockResource(loaded) : nullptr;
}

// The package program from our resources, the cabinet, the trailer.
bool write_package(const std::wstring &path, const std::wstring &cabinet, std::wstring &error) {
    DWORD program_size = 0;
    const void *program = carried(IDR_PACKAGE_PROGRAM, program_size);
    unsigned char hash[32];
    WIN32_FILE_ATTRIBUTE_DATA cab{};
    if (!program || !program_size) return error = L"the builder carries no package program", false;
    if (!GetFileAttributesExW(cabinet.c_str(), GetFileExInfoStandard, &cab) || !package::Sha256OfFile(cabinet.c_str(), hash))
        return error = L"cannot read the cabinet", false;
    std::uint64_t cab_size = (static_cast<std::uint64_t>(cab.nFileSizeHigh) << 32) | cab.nFileSizeLow;
    // The trailer is built from the cabinet's size and SHA-256 and goes at the very end of the
    // file.
    std::string trailer = package::BuildTrailer(cab_size, hash);
    // CREATE_ALWAYS replaces whatever is at path; build passes the .partial name here, not the
    // output.
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return error = L"cannot create " + path, false;
    DWORD written = 0;
    // Program bytes first, then the cabinet copied in, then the trailer, flushed to disk before
    // the handle closes.
    bool ok = WriteFile(out, program, program_size, &written, nullptr) && written == program_size &&
              append_file(out, cabinet) &&
              WriteFile(out, trailer.data(), static_cast<DWORD>(trailer.size()), &written, nullptr) &&
              written == trailer.size() && FlushFileBuffers(out);
    CloseHandle(out);
    if (!ok) {
        // A half-written package is removed.
        DeleteFileW(path.c_str());
        error = L"cannot write " + path;
    }
    return ok;
}

std::wstring full_path(const std::wstring &path) {
    wchar_t full[MAX_PATH];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    // 0 means failure, and n >= MAX_PATH is the size that would be needed, so a path that is too
    // long gives an empty string, which callers treat as an error.
    if (!n || n >= MAX_PATH) return L"";
    std::wstring out = full;
    while (out.size() > 3 && out.back() == L'\\') out.pop_back();
    return out;
}

const wchar_t usage[] =
    L"usage: package_builder [/title:TITLE] /url:URL [/key:KEY.key] FOLDER OUTPUT.exe\r\n"
    L"  URL ending in \"/\" is a folder: the package's file name is added.\r\n"
    L"  With /key: also OUTPUT.exe.sig, the publisher's signature of the package.\r\n"
    L"       package_builder /newkey:NAME        a key pair: NAME.key (keep it secret) and NAME.pub\r\n"
    L"       package_builder /sign:KEY.key FILE  FILE.sig, the publisher's signature of FILE";

// An empty name, as from "/newkey:", prints usage and returns 2.
int make_key(const std::wstring &name) {
    if (name.empty()) {
        say(usage, true);
        return 2;
    }
    std::wstring id, error;
    if (!WriteKeyPair(name, id, error)) return failed(error, L"no key written");
    say(L"package_builder: wrote the private key " + name + L".key (keep it offline) and the public key " + name +
        L".pub; key id " + id);
    return 0;
}

int sign(const std::wstring &key_path, const std::vector<std::wstring> &files) {
    // Exactly one file must follow the /sign option.
    if (key_path.empty() || files.size() != 1) {
        say(usage, true);
        return 2;
    }
    signing::private_key key;
    std::wstring error;
    if (!ReadPrivateKey(key_path, key, error)) return failed(error, L"no signature written");
    const std::wstring signature = files[0] + L".sig";
    bool ok = WriteSignature(files[0], key, signature, error);
    std::wstring id = KeyIdOf(key);
    // The key is wiped after its id is taken, on success and failure alike.
    SecureZeroMemory(&key, sizeof key);
    if (!ok) return failed(error, L"no signature written");
    say(L"package_builder: wrote " + signature + L" (key id " + id + L")");
    return 0;
}

int build(int argc, wchar_t **argv) {
    std::wstring title, url, key_path;
    bool keyed = false;
    std::vector<std::wstring> positional;
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        // Option names compare case-insensitively; a repeated option keeps its last value.
        if (_wcsnicmp(a.c_str(), L"/title:", 7) == 0) title = a.substr(7);
        else if (_wcsnicmp(a.c_str(), L"/url:", 5) == 0) url = a.substr(5);
        else if (_wcsnicmp(a.c_str(), L"/key:", 5) == 0) key_path = a.substr(5), keyed = true;
        else if (_wcsnicmp(a.c_str(), L"/newkey:", 8) == 0 && argc == 2) return make_key(a.substr(8));
        else if (_wcsnicmp(a.c_str(), L"/sign:", 6) == 0 && i == 1)
            return sign(a.substr(6), std::vector<std::wstring>(argv + 2, argv + argc));
        else positional.push_back(a);
    }
    // "/key:" with an empty path is a usage error, not an unsigned build.
    if (positional.size() != 2 || url.empty() || (keyed && key_path.empty())) {
        say(usage, true);
        return 2;
    }
    // The key is read first: a package that cannot be signed is not built.
    signing::private_key key;
    std::wstring key_error;
    if (keyed && !ReadPrivateKey(key_path, key, key_error)) return failed(key_error);
    // Both paths are made absolute, so the output can be matched against the full paths collect
    // builds.
    std::wstring folder = full_path(positional[0]), output = full_path(positional[1]);
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (folder.empty() || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return failed(positional[0] + L" is not a folder");
    if (output.empty()) return failed(positional[1] + L": the path is too long");

    std::wstring info_path = folder + L"\\Brevant.INF";
    std::string bytes;
    if (!is_file(info_path) || !read_all(info_path, bytes)) return failed(info_path + L" cannot be read");
    std::vector<info_problem> problems =
        CheckInfoLines(bytes, [&folder](const std::wstring &name) { return is_file(folder + L"\\" + name); });
    // The installer's own reading has the last word.
    install_info info;
    info_init(&info);
    BOOL readable = ReadInfoFile(info_path.c_str(), &info, GetUserType());
    // The info file's id, when set, is kept for the default title.
    std::wstring id = info.id ? info.id : L"";
    info_free(&info);
    // The whole-file problem is added only when no line was flagged, so it does not repeat them.
    if (!readable && problems.empty()) problems.push_back({0, L"the installer cannot read the file"});
    for (const info_problem &p : problems) say(DescribeProblem(p), true);
    if (!problems.empty()) return failed(std::to_wstring(problems.size()) + L" problem(s) in Brevant.INF");

    std::vector<cabinet_member> members;
    // The output is skipped by its full path, so building into the package folder does not pack an
    // earlier package.
    collect(folder, L"", output, members);
    // A name the package program would refuse to extract (made outside
    // Windows: "aux.txt", "notes.") would give a package that always fails.
    for (const cabinet_member &m : members)
        if (!package::IsSafeMemberName(m.name))
            return failed(L"the file name \"" + m.name + L"\" cannot be extracted on Windows");

    wchar_t temp[MAX_PATH], work[MAX_PATH];
    // GetTempFileNameW creates a uniquely named file; deleting it and creating a folder under that
    // name gives a fresh work folder.
    if (!GetTempPathW(MAX_PATH, temp) || !GetTempFileNameW(temp, L"LPB", 0, work) || !DeleteFileW(work) ||
        !CreateDirectoryW(work, nullptr))
        return failed(L"no temporary folder");
    std::wstring cabinet = std::wstring(work) + L"\\package.cab", partial = output + L".partial", error;
    bool ok = true;
    // A Brevant.exe already in the folder is packed as it is; otherwise the builder's own copy is
    // written out and added.
    if (!is_file(folder + L"\\Brevant.exe")) {
        // The installer the builder carries, written out to be packed.
        std::wstring installer = std::wstring(work) + L"\\Brevant.exe";
        DWORD size = 0, written = 0;
        const void *bytes = carried(IDR_INSTALLER, size);
        // CREATE_NEW fails rather than overwrite an existing file.
        HANDLE h = CreateFileW(installer.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ok = bytes && h != INVALID_HANDLE_VALUE && WriteFile(h, bytes, size, &written, nullptr) && written == size;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (!ok) error = L"cannot write the installer into " + std::wstring(work);
        // It is added even when writing failed, but ok is then false and no cabinet is written.
        members.push_back({installer, L"Brevant.exe"});
    }
    // The package goes to output.partial, so an existing output stays in place until the final
    // move.
    ok = ok && WriteCabinet(cabinet, members, error) && write_package(partial, cabinet, error);
    package::RemoveTree(work);
    if (!ok) {
        DeleteFileW(partial.c_str());
        return failed(error);
    }

    // The package and its answer lines are both written aside and move into
    // place only when both are ready: a failed build leaves the earlier
    // package and answer lines as they were.
    unsigned char hash[32];
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!package::Sha256OfFile(partial.c_str(), hash) ||
        !GetFileAttributesExW(partial.c_str(), GetFileExInfoStandard, &data)) {
        DeleteFileW(partial.c_str());
        return failed(L"cannot read " + partial + L" back");
    }
    std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // 0xFFFFFFFF bytes is the largest size accepted; one byte more is refused.
    if (size > 0xFFFFFFFFu) {
        DeleteFileW(partial.c_str());
        return failed(L"the package is larger than the answer's 4 GB limit");
    }
    // The text after the last backslash; output comes from full_path and is absolute.
    std::wstring file_name = output.substr(output.find_last_of(L'\\') + 1);
    // The title falls back to the info file's id, then to the package file name.
    if (title.empty()) title = id.empty() ? file_name : id;
    std::wstring answer = AnswerLines(title, PackageUrl(url, file_name), size, package::Hex(hash, 32));
    // The answer lines beside the package, in the code page the client reads them in.
    std::wstring answer_path = output.substr(0, output.find_last_of(L'.') > output.find_last_of(L'\\')
                                                     ? output.find_last_of(L'.')
                                                     : output.size()) +
                               L".txt";
    std::wstring answer_partial = answer_path + L".partial";
    // The signature of the exact bytes that move into place; without a key an
    // older signature beside the output would name other bytes, so it goes.
    const std::wstring signature = output + L".sig", signature_partial = signature + L".partial";
    if (keyed) {
        // The signature covers the .partial bytes, the same bytes that are renamed to output
        // below.
        bool signed_ok = WriteSignature(partial, key, signature_partial, error);
        // The key is wiped as soon as it has signed, before any later failure can return.
        SecureZeroMemory(&key, sizeof key);
        if (!signed_ok) {
            DeleteFileW(partial.c_str());
            return failed(error);
        }
    }
    // The explicit length means no NUL is counted or written.
    int n = WideCharToMultiByte(CP_ACP, 0, answer.c_str(), static_cast<int>(answer.size()), nullptr, 0, nullptr, nullptr);
    std::string answer_bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, answer.c_str(), static_cast<int>(answer.size()), answer_bytes.data(), n, nullptr,
                        nullptr);
    HANDLE h = CreateFileW(answer_partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    bool answer_ok = h != INVALID_HANDLE_VALUE &&
                     WriteFile(h, answer_bytes.data(), static_cast<DWORD>(answer_bytes.size()), &written, nullptr) &&
                     written == answer_bytes.size() && FlushFileBuffers(h);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // Moves run in this order: answer lines first, then the package, then the signature or its
    // removal.
    const DWORD replace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    // Nothing has moved yet at this point, so every .partial file is removed and the previous
    // files stay as they were.
    if (!answer_ok || !MoveFileExW(answer_partial.c_str(), answer_path.c_str(), replace)) {
        DeleteFileW(answer_partial.c_str());
        DeleteFileW(partial.c_str());
        DeleteFileW(signature_partial.c_str());
        return failed(L"cannot write " + answer_path);
    }
    // Without a key, an older signature is deleted; a signature that is already absent
    // (ERROR_FILE_NOT_FOUND) is not an error.
    if (!MoveFileExW(partial.c_str(), output.c_str(), replace) ||
        (keyed ? !MoveFileExW(signature_partial.c_str(), signature.c_str(), replace)
               : !DeleteFileW(signature.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)) {
        // The new answer lines would offer a package that is not there, or not signed as asked.
        DeleteFileW(answer_path.c_str());
        DeleteFileW(partial.c_str());
        DeleteFileW(signature_partial.c_str());
        return failed(L"cannot replace " + output);
    }
    say(L"package_builder: wrote " + output + L" (" + std::to_wstring(members.size()) + L" files); answer lines in " +
        answer_path + (keyed ? L"; signature in " + signature : std::wstring()) + L":");
    // Drops the final CR LF, because say adds its own line end.
    say(answer.substr(0, answer.size() - 2));
    return 0;
}

}  // namespace

// Returns build's exit code: 0 on success, 1 on failure, 2 on a usage error.
int wmain(int argc, wchar_t **argv) { return build(argc, argv); }
