// The publisher's keys and signatures as files, and the rule that decides
// whether a file may be used. No platform calls: the cryptography lives in
// ecdsa_p256.h and comes in here as a function.
//
// All three files are binary and of a fixed size:
//   public key  (72 bytes)  "LNRPUB01", X (32), Y (32)
//   private key (104 bytes) "LNRPRV01", X (32), Y (32), d (32)
//   signature   (80 bytes)  "LNRSIG01", key id (8), r (32), s (32)
// Numbers are big-endian, as CNG exports them. The signature is ECDSA over
// P-256 of the SHA-256 of the signed file's bytes. The key id is the first
// 8 bytes of the SHA-256 of the key's uncompressed point (0x04, X, Y), so
// anyone holding the public key can compute it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace signing {

constexpr std::size_t kPublicKeyFileSize = 72;
constexpr std::size_t kPrivateKeyFileSize = 104;
constexpr std::size_t kSignatureFileSize = 80;
constexpr std::size_t kKeyIdSize = 8;

struct public_key {
    unsigned char xy[64];
    unsigned char id[kKeyIdSize];  // filled by whoever computes hashes (KeyIdOf)
};
struct private_key {
    unsigned char xy[64];
    unsigned char d[32];
};
struct signature {
    unsigned char key_id[kKeyIdSize];
    unsigned char rs[64];
};

// Parsers take the whole file; anything but the exact size and magic is refused.
bool ParsePublicKey(const std::string &bytes, public_key &out);
bool ParsePrivateKey(const std::string &bytes, private_key &out);
bool ParseSignature(const std::string &bytes, signature &out);
std::string PublicKeyFile(const unsigned char (&xy)[64]);
std::string PrivateKeyFile(const private_key &key);
std::string SignatureFile(const signature &sig);

// The key id from the SHA-256 of 0x04 || X || Y.
void KeyIdFromDigest(const unsigned char (&digest)[32], unsigned char (&id)[kKeyIdSize]);
// The 65 bytes whose hash gives the key id.
std::string UncompressedPoint(const unsigned char (&xy)[64]);
// Lower-case hex digits, two a byte.
std::wstring HexText(const unsigned char *bytes, std::size_t count);
// 16 lower-case hex digits.
std::wstring KeyIdText(const unsigned char (&id)[kKeyIdSize]);

// Where a file's signature lies: ".sig" added to the URL's path, before any
// query or fragment.
std::wstring SignatureUrl(const std::wstring &url);

// The keys a program carries. `carried` counts the keys built in, readable
// or not: one that cannot be read still means signatures are required, it
// only verifies nothing.
struct key_set {
    std::vector<public_key> keys;
    std::size_t carried = 0;
};

// With no key built in nothing is verified and every file is used as the
// update server gives it; with any key, every file needs a signature.
bool SignaturesRequired(const key_set &pinned);

enum class verdict { not_required, valid, missing, malformed, unknown_key, invalid };

struct judgement {
    verdict outcome;
    std::wstring key_id;  // the id the signature names; empty when there is none
};

using verifier = std::function<bool(const public_key &, const unsigned char (&digest)[32], const unsigned char (&rs)[64])>;

// The rule for one file: its SHA-256, its signature file's bytes (null when
// none could be fetched), checked by `verify` under the key the signature names.
judgement JudgeSignature(const key_set &pinned, const std::string *signature_file, const unsigned char (&digest)[32],
                         const verifier &verify);

// Why a file was refused, for the log.
const wchar_t *VerdictText(verdict v);

}  // namespace signing
