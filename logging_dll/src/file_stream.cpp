/*
 * Implements a log file that several processes can append to. The constructor resolves the path to
 * an absolute, backslash form and opens a named mutex derived from it. Each batch waits on that
 * mutex, rotates the file once it has reached the size limit, opens it for appending, and buffers
 * lines with "\n" turned into CR LF, writing them in 64 KiB chunks. end_batch flushes the buffer,
 * closes the handle and releases the mutex, so the file stays open only during a batch and other
 * processes can append or rotate between batches. Write and open failures set lines_lost and
 * failed_; construction and rotation throw instead.
 */
#include "file_stream.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "path_rules.h"
#include "rotation.h"
#include "text_scan.h"

namespace logging {

namespace {

// write_line writes the buffer out once it holds this many bytes, so a large batch is not kept
// whole in memory.
constexpr std::size_t write_chunk = 64 * 1024;

// Uses the ANSI code page, as the API's strings do. The first call only measures the length. An
// empty string returns at once, which avoids a zero-length conversion call.
std::wstring widen(const std::string &s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// The reverse of widen; it hands the absolute path to mutex_name.
std::string narrow(const std::wstring &s) {
    if (s.empty()) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// GetFullPathNameW first returns the size needed including the terminator, then on success the
// length without it. A zero result, or a second result not below the buffer size (the answer
// changed between the calls), throws "absolute". Example: for "C:\logs\a.log" the first call gives
// 14, the second 13, and the string is resized to 13.
std::wstring absolute(const std::wstring &path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring out(n, L'\0');
    if (n == 0 || (n = GetFullPathNameW(path.c_str(), n, out.data(), nullptr)) == 0 || n >= out.size())
        throw std::runtime_error("absolute");
    out.resize(n);
    return out;
}

// Keeps everything up to and including the last backslash, so "C:\logs\a.log" gives "C:\logs\".
// With no backslash, npos + 1 wraps to 0 and the folder is empty.
std::wstring folder_of(const std::wstring &path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

// A missing file or folder counts as size 0, so rotation is not due. Any other failure gives
// UINT64_MAX, which reaches every nonzero rotation size, so rotate_if_due goes on and meets the
// error at its probe.
std::uint64_t file_size(const std::wstring &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : UINT64_MAX;
}

}  // namespace

// find_byte locates each "\n". The text before it is appended followed by CR LF, and text after
// the last "\n" is appended as it is. Example: "a\nb" becomes "a\r\nb".
void append_text_mode(std::string &bytes, std::string_view line) {
    const char *from = line.data();
    const char *const end = from + line.size();
    while (from < end) {
        const char *feed = find_byte(from, end, '\n');
        if (!feed) {
            bytes.append(from, end);
            break;
        }
        bytes.append(from, feed);
        bytes += "\r\n";
        from = feed + 1;
    }
}

file_stream::file_stream(const char *path, bool append) {
    path_ = absolute(widen(path));
    // folder_of looks only for backslashes, so slashes are normalized first.
    for (wchar_t &c : path_)
        if (c == L'/') c = L'\\';
    // Streams whose absolute paths are equal get the same name, and so one mutex, in any process.
    std::wstring name = widen(mutex_name(narrow(path_)));
    // Asking for initial ownership means that when this call creates the mutex, the delete below
    // happens before any other stream can take it.
    mutex_ = CreateMutexW(nullptr, TRUE, name.c_str());
    if (!mutex_) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateMutexW() failed");
    // GetLastError is read right after a successful CreateMutexW. ERROR_ALREADY_EXISTS then means
    // another handle already holds this mutex open, and the file is neither deleted nor released
    // here.
    bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    // Owned only when just created; an existing mutex is not waited for here.
    if (!existed && !append) DeleteFileW(path_.c_str());
    if (!existed) ReleaseMutex(mutex_);
}

file_stream::~file_stream() {
    // If destruction comes mid-batch, this flushes, closes the file and releases the mutex before
    // the mutex handle is closed.
    end_batch();
    CloseHandle(mutex_);
}

bool file_stream::begin_batch() {
    DWORD wait = WaitForSingleObject(mutex_, INFINITE);
    // An abandoned mutex (its holder ended) is ours now all the same.
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
        lines_lost = true;
        return false;
    }
    // Set before rotation, so that if rotate_if_due throws, end_batch still releases the mutex.
    holding_mutex_ = true;
    rotate_if_due();
    if (file_ == INVALID_HANDLE_VALUE) {
        // FILE_APPEND_DATA puts every write at the current end even when another process wrote in
        // between. The sharing flags let others read, write, and delete or rename the file while
        // it is open.
        file_ = CreateFileW(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) {
            failed_ = true;
            lines_lost = true;
            return false;
        }
    }
    return true;
}

void file_stream::write_line(const std::string &line) {
    if (file_ == INVALID_HANDLE_VALUE) {
        lines_lost = true;
        return;
    }
    append_text_mode(buffer_, line);
    if (buffer_.size() >= write_chunk) flush_buffer();
}

void file_stream::flush_buffer() {
    const char *data = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
        DWORD written = 0;
        // WriteFile may write less than asked, so the call loops. A failure or a zero-byte write
        // stops the loop, and the unwritten rest is dropped with the buffer.
        if (!WriteFile(file_, data, static_cast<DWORD>(left), &written, nullptr) || written == 0) {
            failed_ = true;
            lines_lost = true;
            break;
        }
        data += written;
        left -= written;
    }
    buffer_.clear();
}

void file_stream::end_batch() {
    // The destructor calls this too. With no open file and no held mutex it only clears the
    // buffer.
    if (file_ != INVALID_HANDLE_VALUE) {
        flush_buffer();
        if (!CloseHandle(file_)) failed_ = lines_lost = true;
        file_ = INVALID_HANDLE_VALUE;
    }
    buffer_.clear();
    if (holding_mutex_) {
        ReleaseMutex(mutex_);
        holding_mutex_ = false;
    }
}

void file_stream::rotate_if_due() {
    // A rotation_size of 0 turns rotation off. Otherwise rotation is due once the file holds at
    // least that many bytes.
    if (rotation_size == 0 || file_size(path_) < rotation_size) return;

    // The log is deleted after the copies. Another program may hold it
    // without delete sharing: then nothing moves, since a series copied on at
    // every try would push its older files out with copies of this one.
    HANDLE probe = CreateFileW(path_.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            throw std::system_error(static_cast<int>(error), std::system_category(), "remove");
    } else {
        CloseHandle(probe);
    }

    const std::wstring folder = folder_of(path_);
    const std::wstring log_name = path_.substr(folder.size());
    std::vector<std::wstring> listing;
    WIN32_FIND_DATAW found;
    // Every name in the log's folder is listed, and plan_rotation chooses from them which files to
    // delete and which copies to make.
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do listing.emplace_back(found.cFileName);
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
    rotation_plan plan = plan_rotation(log_name, listing, rotation_count);
    // Failures on old files only leave a stale file that a later rotation trims.
    for (const std::wstring &name : plan.deletes) DeleteFileW((folder + name).c_str());
    // FALSE lets each copy overwrite an existing target.
    for (const auto &[from, to] : plan.copies) CopyFileW((folder + from).c_str(), (folder + to).c_str(), FALSE);
    // The log is removed last, so the open in begin_batch creates a fresh file.
    if (!DeleteFileW(path_.c_str())) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)  // a count of 0 has deleted it already
            throw std::system_error(static_cast<int>(error), std::system_category(), "remove");
    }
}

}  // namespace logging
