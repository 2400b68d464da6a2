/*
 * Computes SHA-256 digests with the CNG calls, either over an open handle for a given length or
 * over a whole file opened by its path. Each small struct owns one handle and releases it on every
 * return, so the early-return error paths need no cleanup. FileSha256 opens the file, reads its
 * size, passes both to HandleSha256, then turns the 32-byte digest into hex.
 */
#include "file_hash.h"

#include <bcrypt.h>

#include <vector>

#include "signature_format.h"

namespace {

struct algorithm {
    BCRYPT_ALG_HANDLE h = nullptr;
    ~algorithm() {
        if (h) BCryptCloseAlgorithmProvider(h, 0);
    }
};
struct hash {
    BCRYPT_HASH_HANDLE h = nullptr;
    ~hash() {
        if (h) BCryptDestroyHash(h);
    }
};
struct file {
    HANDLE h;
    ~file() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

}  // namespace

bool HandleSha256(HANDLE f, std::uint64_t size, unsigned char (&digest)[32]) {
    algorithm a;
    hash h;
    LARGE_INTEGER start{};
    // Rewinds first, since the caller's handle may already sit anywhere in the file.
    if (!SetFilePointerEx(f, start, nullptr, FILE_BEGIN)) return false;
    if (BCryptOpenAlgorithmProvider(&a.h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return false;
    if (BCryptCreateHash(a.h, &h.h, nullptr, 0, nullptr, 0, 0) != 0) return false;
    std::vector<unsigned char> block(64 * 1024);
    while (size > 0) {
        // The last block is cut to what remains: 70000 bytes reads 65536, then 4464.
        DWORD want = size < block.size() ? static_cast<DWORD>(size) : static_cast<DWORD>(block.size());
        DWORD got = 0;
        // A file that ends early is not the file that was measured.
        if (!ReadFile(f, block.data(), want, &got, nullptr) || got == 0) return false;
        if (BCryptHashData(h.h, block.data(), got, 0) != 0) return false;
        size -= got;
    }
    return BCryptFinishHash(h.h, digest, 32, 0) == 0;
}

std::wstring DigestHex(const unsigned char (&digest)[32]) { return signing::HexText(digest, 32); }

bool FileSha256(const std::wstring &path, std::wstring &hex) {
    file f{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
    LARGE_INTEGER size;
    unsigned char digest[32];
    if (f.h == INVALID_HANDLE_VALUE || !GetFileSizeEx(f.h, &size) ||
        !HandleSha256(f.h, static_cast<std::uint64_t>(size.QuadPart), digest))
        return false;
    hex = DigestHex(digest);
    return true;
}
