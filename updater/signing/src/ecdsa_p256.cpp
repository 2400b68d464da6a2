/*
 * Wraps the platform's CNG (bcrypt) calls for SHA-256 and ECDSA P-256: hashing a buffer,
 * generating a key pair, and signing or verifying a 32-byte digest. Each call opens its own
 * algorithm provider through provider and keeps any key in key_handle, so both are released by
 * destructors on every return. Keys cross into CNG as blobs: blob lays out header, X, Y and
 * optionally d, import loads that into a key, and MakeKeyPair reads the same layout back out of an
 * export. Failures come back as false; most calls treat a negative NTSTATUS as failure.
 */
#include "ecdsa_p256.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

namespace signing {

namespace {

// Owns one algorithm provider handle; when opening fails the handle is null, and every caller
// checks get() before using it.
class provider {
public:
    explicit provider(const wchar_t *algorithm) {
        // Resetting h_ on a negative status keeps the destructor from closing a handle that was
        // never opened.
        if (BCryptOpenAlgorithmProvider(&h_, algorithm, nullptr, 0) < 0) h_ = nullptr;
    }
    ~provider() {
        if (h_) BCryptCloseAlgorithmProvider(h_, 0);
    }
    provider(const provider &) = delete;
    provider &operator=(const provider &) = delete;
    BCRYPT_ALG_HANDLE get() const { return h_; }

private:
    BCRYPT_ALG_HANDLE h_ = nullptr;
};

// Owns one CNG key: out() gives CNG the address to fill, and the destructor frees whatever was put
// there.
class key_handle {
public:
    key_handle() = default;
    ~key_handle() {
        if (h_) BCryptDestroyKey(h_);
    }
    key_handle(const key_handle &) = delete;
    key_handle &operator=(const key_handle &) = delete;
    BCRYPT_KEY_HANDLE *out() { return &h_; }
    BCRYPT_KEY_HANDLE get() const { return h_; }

private:
    BCRYPT_KEY_HANDLE h_ = nullptr;
};

// A CNG key blob: the header, then X, Y (and d for a private key).
std::vector<unsigned char> blob(ULONG magic, const unsigned char (&xy)[64], const unsigned char *d) {
    // With the 8-byte header this is 72 bytes for a public key and 104 with d, the sizes
    // MakeKeyPair expects back from an export.
    std::vector<unsigned char> out(sizeof(BCRYPT_ECCKEY_BLOB) + 64 + (d ? 32 : 0));
    // cbKey is 32, the byte length of one P-256 coordinate.
    BCRYPT_ECCKEY_BLOB header{magic, 32};
    std::memcpy(out.data(), &header, sizeof header);
    std::memcpy(out.data() + sizeof header, xy, 64);
    if (d) std::memcpy(out.data() + sizeof header + 64, d, 32);
    return out;
}

// bytes is non-const because BCryptImportKeyPair takes a non-const buffer; a provider that failed
// to open gives false before CNG is called.
bool import(const provider &ecdsa, const wchar_t *type, std::vector<unsigned char> &bytes, key_handle &key) {
    return ecdsa.get() && BCryptImportKeyPair(ecdsa.get(), nullptr, type, key.out(), bytes.data(),
                                              static_cast<ULONG>(bytes.size()), 0) >= 0;
}

}  // namespace

bool Sha256(const void *data, std::size_t size, unsigned char (&out)[32]) {
    // A hash object, not BCryptHash: that one-call form came only with Windows 10.
    provider sha(BCRYPT_SHA256_ALGORITHM);
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!sha.get() || BCryptCreateHash(sha.get(), &hash, nullptr, 0, nullptr, 0, 0) < 0) return false;
    bool ok = BCryptHashData(hash, static_cast<PUCHAR>(const_cast<void *>(data)), static_cast<ULONG>(size), 0) >= 0 &&
              BCryptFinishHash(hash, out, 32, 0) >= 0;
    // Reached on both outcomes once the hash exists, so the hash object is always released.
    BCryptDestroyHash(hash);
    return ok;
}

bool ComputeKeyId(public_key &key) {
    // 65 bytes, 0x04 then X then Y; the first 8 bytes of its SHA-256 become the id.
    const std::string point = UncompressedPoint(key.xy);
    unsigned char digest[32];
    if (!Sha256(point.data(), point.size(), digest)) return false;
    KeyIdFromDigest(digest, key.id);
    return true;
}

bool MakeKeyPair(private_key &out) {
    provider ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
    key_handle key;
    if (!ecdsa.get() || BCryptGenerateKeyPair(ecdsa.get(), key.out(), 256, 0) < 0 ||
        BCryptFinalizeKeyPair(key.get(), 0) < 0)
        return false;
    // Header plus X, Y and d: 104 bytes. Any other returned size is refused, so the copies below
    // read only bytes CNG filled.
    unsigned char exported[sizeof(BCRYPT_ECCKEY_BLOB) + 96];
    ULONG size = 0;
    if (BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, exported, sizeof exported, &size, 0) < 0 ||
        size != sizeof exported)
        return false;
    std::memcpy(out.xy, exported + sizeof(BCRYPT_ECCKEY_BLOB), 64);
    std::memcpy(out.d, exported + sizeof(BCRYPT_ECCKEY_BLOB) + 64, 32);
    // Wipes the stack copy of d; out holds it from here on.
    SecureZeroMemory(exported, sizeof exported);
    return true;
}

bool SignDigest(const private_key &key, const unsigned char (&digest)[32], unsigned char (&rs)[64]) {
    provider ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
    std::vector<unsigned char> bytes = blob(BCRYPT_ECDSA_PRIVATE_P256_MAGIC, key.xy, key.d);
    key_handle handle;
    bool imported = import(ecdsa, BCRYPT_ECCPRIVATE_BLOB, bytes, handle);
    // Wiped as soon as CNG has built its own key, whether or not the import succeeded.
    SecureZeroMemory(bytes.data(), bytes.size());
    ULONG size = 0;
    // size must come back as 64, r and s of 32 bytes each.
    return imported &&
           BCryptSignHash(handle.get(), nullptr, const_cast<PUCHAR>(digest), 32, rs, 64, &size, 0) >= 0 && size == 64;
}

bool VerifyDigest(const public_key &key, const unsigned char (&digest)[32], const unsigned char (&rs)[64]) {
    provider ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
    std::vector<unsigned char> bytes = blob(BCRYPT_ECDSA_PUBLIC_P256_MAGIC, key.xy, nullptr);
    key_handle handle;
    // Only STATUS_SUCCESS counts; a failed import, such as a point off the curve, or a mismatched
    // signature gives false.
    return import(ecdsa, BCRYPT_ECCPUBLIC_BLOB, bytes, handle) &&
           BCryptVerifySignature(handle.get(), nullptr, const_cast<PUCHAR>(digest), 32, const_cast<PUCHAR>(rs), 64,
                                 0) == 0;
}

}  // namespace signing
