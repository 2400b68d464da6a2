// A downloaded file checked through the handle that is then kept open until
// the file has been used (its program started, or read by the bus-data
// library). Others may read it meanwhile, but not write, delete or rename
// it: what was checked is what is used.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "admin_folder.h"
#include "signature_format.h"

class CHeldFile {
public:
    // 0, or the system's error number.
    DWORD Open(const std::wstring &path);
    // INVALID_HANDLE_VALUE while nothing is held.
    HANDLE Handle() const { return m_h ? m_h.get() : INVALID_HANDLE_VALUE; }
    void Close() { m_h.reset(); }

private:
    elevated::unique_handle m_h;
};

enum class file_verdict { ok, unreadable, size_wrong, content_wrong, signature_refused };

// What the answer promises about a file: its size (none for the bus-data
// package) and its SHA-256 ("" when it gives none).
struct file_promise {
    bool sized = false;
    std::uint64_t size = 0;
    std::wstring sha256;
};

struct file_check {
    file_verdict verdict = file_verdict::ok;
    DWORD error = 0;  // unreadable: the system's error number
    std::uint64_t size = 0;
    std::wstring sha256;  // what was read, when it could be
    unsigned char digest[32] = {};
    signing::judgement signature{signing::verdict::not_required, L""};
};

// Opens `path` into `held` and checks its size and hash through that handle.
// Any verdict but ok leaves `held` closed.
file_check CheckHeldFile(CHeldFile &held, const std::wstring &path, const file_promise &promise);

// Then the signature of what `held` holds: the bytes of its signature file
// (null when none came), against the pinned keys. A refusal closes `held`.
void JudgeHeldFile(CHeldFile &held, file_check &check, const signing::key_set &keys, const std::string *signature_file);

// A signature file's bytes; false when it cannot be read. One far larger
// than a signature is read only in part, which makes it damaged.
bool ReadSignatureFile(const std::wstring &path, std::string &bytes);
