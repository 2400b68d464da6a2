/*
 * Reads, writes and checks the publisher's key files and detached signatures on top of the signing
 * library. The local file class closes its handle when it leaves scope. read_small loads files of
 * up to 4096 bytes whole, and write_through writes, flushes and renames a .partial file.
 * ReadPrivateKey proves a loaded key by signing and verifying a probe digest. WriteKeyPair and
 * WriteSignature both go through write_through, so a target file appears only when complete.
 */
#include "key_files.h"

#include <windows.h>

#include <cstring>

#include "ecdsa_p256.h"
#include "sha256.h"

namespace {

// Owns one handle and closes it on destruction; copying is deleted so that no handle is closed
// twice.
class file {
public:
    explicit file(HANDLE h) : h_(h) {}
    ~file() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    file(const file &) = delete;
    file &operator=(const file &) = delete;
    HANDLE get() const { return h_; }
    bool open() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// Reads a small file whole: key files are 72 or 104 bytes.
bool read_small(const std::wstring &path, std::string &bytes) {
    file f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size;
    // Anything over 4096 bytes is refused before any read.
    if (!f.open() || !GetFileSizeEx(f.get(), &size) || size.QuadPart > 4096) return false;
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file counts as read with no bytes; a short read fails.
    return bytes.empty() || (ReadFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                             got == bytes.size());
}

// Writes `bytes` to path + ".partial" and moves it into place; `replace`
// false keeps an existing file.
bool write_through(const std::wstring &path, const std::string &bytes, bool replace) {
    const std::wstring partial = path + L".partial";
    bool ok;
    {
        file f(CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        ok = f.open() && WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
             written == bytes.size() && FlushFileBuffers(f.get());
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails if path exists, and the partial file is
    // then removed.
    ok = ok && MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0));
    if (!ok) DeleteFileW(partial.c_str());
    return ok;
}

bool exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

bool ReadPrivateKey(const std::wstring &path, signing::private_key &key, std::wstring &error) {
    std::string bytes;
    // The comma operator sets error and returns false in one statement; the other functions here
    // use the same form.
    if (!read_small(path, bytes)) return error = L"the key file " + path + L" cannot be read", false;
    if (!signing::ParsePrivateKey(bytes, key))
        return error = L"the key file " + path + L" is not a private key of this builder (" +
                       std::to_wstring(signing::kPrivateKeyFileSize) + L" bytes beginning \"LNRPRV01\")",
               false;
    // A key whose two halves do not belong together would sign what nobody can verify.
    const std::string probe = "key check";
    unsigned char digest[32], rs[64];
    signing::public_key pub;
    // The public half is the 64-byte point copied from the private key, so mismatched halves fail
    // the verify.
    std::memcpy(pub.xy, key.xy, 64);
    if (!signing::Sha256(probe.data(), probe.size(), digest) || !signing::SignDigest(key, digest, rs) ||
        !signing::VerifyDigest(pub, digest, rs))
        return error = L"the key file " + path + L" is damaged: its key does not sign", false;
    return true;
}

std::wstring KeyIdOf(const signing::private_key &key) {
    signing::public_key pub;
    std::memcpy(pub.xy, key.xy, 64);
    // Gives "?" when no id can be computed.
    return signing::ComputeKeyId(pub) ? signing::KeyIdText(pub.id) : L"?";
}

bool WriteKeyPair(const std::wstring &name, std::wstring &key_id, std::wstring &error) {
    const std::wstring private_path = name + L".key", public_path = name + L".pub";
    // Both names are checked before anything is written.
    for (const std::wstring &p : {private_path, public_path})
        if (exists(p)) return error = p + L" already exists; a key file is never replaced", false;
    signing::private_key key;
    if (!signing::MakeKeyPair(key)) return error = L"the platform could not make a key pair", false;
    std::string private_bytes = signing::PrivateKeyFile(key);
    bool ok = write_through(private_path, private_bytes, false);
    // The private bytes are wiped whether or not the write succeeded.
    SecureZeroMemory(private_bytes.data(), private_bytes.size());
    if (!ok) return error = L"cannot write " + private_path, false;
    if (!write_through(public_path, signing::PublicKeyFile(key.xy), false)) {
        // Without its public half the pair is incomplete, so the private file is removed too.
        DeleteFileW(private_path.c_str());
        return error = L"cannot write " + public_path, false;
    }
    key_id = KeyIdOf(key);
    SecureZeroMemory(&key, sizeof key);
    return true;
}

bool WriteSignature(const std::wstring &path, const signing::private_key &key, const std::wstring &signature_path,
                    std::wstring &error) {
    unsigned char digest[32];
    {
        file f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                           nullptr));
        LARGE_INTEGER size;
        // The whole file is hashed, from offset 0 to its size at open time.
        if (!f.open() || !GetFileSizeEx(f.get(), &size) ||
            !package::Sha256OfFileRange(f.get(), 0, static_cast<std::uint64_t>(size.QuadPart), digest))
            return error = path + L" cannot be read", false;
    }
    signing::signature sig;
    signing::public_key pub;
    std::memcpy(pub.xy, key.xy, 64);
    if (!signing::ComputeKeyId(pub) || !signing::SignDigest(key, digest, sig.rs))
        return error = L"the platform could not sign " + path, false;
    // The signature names the key id of the signing key.
    std::memcpy(sig.key_id, pub.id, sizeof sig.key_id);
    // true: an older signature at this path is replaced.
    if (!write_through(signature_path, signing::SignatureFile(sig), true)) return error = L"cannot write " + signature_path, false;
    return true;
}
