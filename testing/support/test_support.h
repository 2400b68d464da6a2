// Helpers every Windows-side test uses: where the session's loopback peers
// listen, a temporary folder that cleans up after itself, file contents.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// "host:port" of a peer from the session (PEER_HTTP, PEER_HTTPS, ...).
// Fails the calling test when the session did not provide it.
std::wstring peer(const char *name);

// A fresh folder under the temporary folder, removed with its contents.
class temp_folder {
public:
    temp_folder();
    temp_folder(const temp_folder &) = delete;
    temp_folder &operator=(const temp_folder &) = delete;
    ~temp_folder();
    const std::wstring &path() const { return path_; }
    std::wstring operator/(const std::wstring &name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// The installed product's registry value "Path" (with its trailing
// backslash), as the installer looks it up; false when it cannot be written.
bool set_product_path(const std::wstring &folder);
void remove_product_path();

bool file_exists(const std::wstring &path);

// A link at link (which must not exist) to target (a file or folder), seen
// by programs as a reparse point: a junction where the file system makes
// one; under Wine, which makes none, a Unix symbolic link, made with the
// host's ln. False when neither can be made.
bool make_link(const std::wstring &link, const std::wstring &target);
// Removes such a link itself (Wine removes through a link, not the link).
void remove_link(const std::wstring &link);
std::string read_file(const std::wstring &path);
void write_file(const std::wstring &path, const std::string &bytes);

// The Windows path (drive Z:) of a folder the session gives as a host path.
std::wstring peer_folder(const char *name);

// UTF-16 to UTF-8, for readable assertion messages.
std::string utf8(const std::wstring &s);
// UTF-16 to the ANSI code page, for interfaces that take narrow paths.
std::string ansi(const std::wstring &s);

// The lines of a text file whose lines end in CR LF; a lone LF or CR fails
// the calling test.
std::vector<std::string> crlf_lines(const std::string &text);

// Starts a program of this build's bin folder and waits for its exit code
// (-1 when it could not start or did not end within the time).
class child_process {
public:
    // program: a file of this build's bin folder; folder: where it runs ("" for ours).
    child_process(const std::wstring &program, const std::wstring &arguments, const std::wstring &folder = L"");
    ~child_process();
    child_process(const child_process &) = delete;
    child_process &operator=(const child_process &) = delete;
    bool started() const { return process_ != nullptr; }
    void *handle() const { return process_; }
    unsigned long id() const { return id_; }
    int wait(unsigned milliseconds = 120000);

private:
    void *process_ = nullptr;
    unsigned long id_ = 0;
};

}  // namespace testing_support
