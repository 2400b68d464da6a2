/*
 * Computes SHA-256 through the platform's cryptography (CNG). hash_object opens the SHA-256
 * provider and one hash object in its constructor, and its destructor releases whatever of the two
 * was opened, hash first. Sha256OfFileRange seeks the given handle to the offset and feeds the
 * bytes to one hash_object in blocks of up to 1 MiB until count bytes are hashed. Sha256OfFile
 * opens a path, takes its size and hashes the whole file through the same routine. The range
 * routine moves the handle's file pointer, so a caller that reads the same handle afterwards must
 * seek again.
 */
#include "sha256.h"

#include <bcrypt.h>

#include <vector>

namespace package {

namespace {

// Owns an algorithm provider and one hash object of it.
class hash_object {
public:
    hash_object() {
        // CNG status values below zero are failures; the handle is set back to null so ok() is
        // false and the destructor frees only what was really opened.
        if (BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) {
            algorithm_ = nullptr;
            return;
        }
        if (BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0) < 0) hash_ = nullptr;
    }
    ~hash_object() {
        if (hash_) BCryptDestroyHash(hash_);
        if (algorithm_) BCryptCloseAlgorithmProvider(algorithm_, 0);
    }
    hash_object(const hash_object &) = delete;
    hash_object &operator=(const hash_object &) = delete;
    bool ok() const { return hash_ != nullptr; }
    bool add(const unsigned char *data, ULONG size) {
        return BCryptHashData(hash_, const_cast<PUCHAR>(data), size, 0) >= 0;
    }
    bool finish(unsigned char (&out)[32]) { return BCryptFinishHash(hash_, out, 32, 0) >= 0; }

private:
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

bool Sha256OfFileRange(HANDLE file, std::uint64_t offset, std::uint64_t count, unsigned char (&out)[32]) {
    hash_object hash;
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!hash.ok() || !SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) return false;
    std::vector<unsigned char> buffer(1 << 20);
    while (count > 0) {
        DWORD want = count < buffer.size() ? static_cast<DWORD>(count) : static_cast<DWORD>(buffer.size());
        DWORD got = 0;
        // A read of zero bytes while count is still above zero means the file ended early: this is
        // the 'fewer bytes' failure, and without it the loop would never end.
        if (!ReadFile(file, buffer.data(), want, &got, nullptr) || got == 0) return false;
        if (!hash.add(buffer.data(), got)) return false;
        count -= got;
    }
    return hash.finish(out);
}

bool Sha256OfFile(const wchar_t *path, unsigned char (&out)[32]) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) && Sha256OfFileRange(file, 0, static_cast<std::uint64_t>(size.QuadPart), out);
    CloseHandle(file);
    return ok;
}

}  // namespace package
