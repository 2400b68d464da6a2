#include "file_hash.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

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

bool FileSha256(const std::wstring &path, std::wstring &hex) {
    file f{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) return false;
    algorithm a;
    hash h;
    if (BCryptOpenAlgorithmProvider(&a.h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return false;
    if (BCryptCreateHash(a.h, &h.h, nullptr, 0, nullptr, 0, 0) != 0) return false;
    std::vector<unsigned char> block(64 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(f.h, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) return false;
        if (got == 0) break;
        if (BCryptHashData(h.h, block.data(), got, 0) != 0) return false;
    }
    unsigned char digest[32];
    if (BCryptFinishHash(h.h, digest, sizeof digest, 0) != 0) return false;
    static const wchar_t digits[] = L"0123456789abcdef";
    hex.clear();
    for (unsigned char b : digest) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return true;
}
