/*
 * Reads and writes the three fixed-size signing files, makes key-id text and signature URLs, and
 * applies the rule that gives a downloaded file its verdict. Each parser checks exact length and
 * 8-byte magic with has_form, then copies fields out with take at fixed offsets; each writer
 * appends the same fields in the same order with put, so a written file parses back to the same
 * fields. JudgeSignature checks in a fixed order (keys carried, signature present, well formed,
 * key known, signature verified) and reaches cryptography only through the verifier it is given.
 */
#include "signature_format.h"

#include <cstring>

namespace signing {

namespace {

const char public_magic[] = "LNRPUB01";
const char private_magic[] = "LNRPRV01";
const char signature_magic[] = "LNRSIG01";

// Comparing exactly 8 bytes leaves the magic's terminating NUL out of the check, and a NUL inside
// the file's first 8 bytes fails it.
bool has_form(const std::string &bytes, const char *magic, std::size_t size) {
    return bytes.size() == size && bytes.compare(0, 8, magic, 8) == 0;
}

// Used only after has_form, so at + N stays inside the fixed size: 8 + 64 = 72 for a public key,
// 72 + 32 = 104 for a private one.
template <std::size_t N>
void take(const std::string &bytes, std::size_t at, unsigned char (&out)[N]) {
    std::memcpy(out, bytes.data() + at, N);
}

template <std::size_t N>
void put(std::string &bytes, const unsigned char (&in)[N]) {
    bytes.append(reinterpret_cast<const char *>(in), N);
}

}  // namespace

bool ParsePublicKey(const std::string &bytes, public_key &out) {
    if (!has_form(bytes, public_magic, kPublicKeyFileSize)) return false;
    take(bytes, 8, out.xy);
    // The id is not stored in the file; until ComputeKeyId fills it, this key matches only a
    // signature naming eight zero bytes.
    std::memset(out.id, 0, sizeof out.id);
    return true;
}

bool ParsePrivateKey(const std::string &bytes, private_key &out) {
    if (!has_form(bytes, private_magic, kPrivateKeyFileSize)) return false;
    take(bytes, 8, out.xy);
    take(bytes, 72, out.d);
    return true;
}

bool ParseSignature(const std::string &bytes, signature &out) {
    if (!has_form(bytes, signature_magic, kSignatureFileSize)) return false;
    // Key id at bytes 8 to 15, r and s at 16 to 79.
    take(bytes, 8, out.key_id);
    take(bytes, 16, out.rs);
    return true;
}

std::string PublicKeyFile(const unsigned char (&xy)[64]) {
    std::string bytes(public_magic, 8);
    put(bytes, xy);
    return bytes;
}

std::string PrivateKeyFile(const private_key &key) {
    std::string bytes(private_magic, 8);
    put(bytes, key.xy);
    put(bytes, key.d);
    return bytes;
}

std::string SignatureFile(const signature &sig) {
    std::string bytes(signature_magic, 8);
    put(bytes, sig.key_id);
    put(bytes, sig.rs);
    return bytes;
}

void KeyIdFromDigest(const unsigned char (&digest)[32], unsigned char (&id)[kKeyIdSize]) {
    std::memcpy(id, digest, kKeyIdSize);
}

std::string UncompressedPoint(const unsigned char (&xy)[64]) {
    // 0x04 marks the uncompressed form; the result is 65 bytes.
    std::string point(1, '\x04');
    put(point, xy);
    return point;
}

std::wstring HexText(const unsigned char *bytes, std::size_t count) {
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring text;
    for (std::size_t i = 0; i < count; ++i) {
        // High nibble first: 0xA1 gives "a1".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::wstring KeyIdText(const unsigned char (&id)[kKeyIdSize]) { return HexText(id, kKeyIdSize); }

std::wstring SignatureUrl(const std::wstring &url) {
    // Whichever of '?' or '#' comes first ends the path: in "a.exe#f?q" it is '#', giving
    // "a.exe.sig#f?q".
    std::size_t end = url.find_first_of(L"?#");
    if (end == std::wstring::npos) return url + L".sig";
    return url.substr(0, end) + L".sig" + url.substr(end);
}

bool SignaturesRequired(const key_set &pinned) { return pinned.carried > 0; }

judgement JudgeSignature(const key_set &pinned, const std::string *signature_file, const unsigned char (&digest)[32],
                         const verifier &verify) {
    // With no key carried even a missing or damaged signature passes, so this test must stay
    // first.
    if (!SignaturesRequired(pinned)) return {verdict::not_required, L""};
    if (!signature_file) return {verdict::missing, L""};
    signature sig;
    if (!ParseSignature(*signature_file, sig)) return {verdict::malformed, L""};
    // Made only once the file parses, so missing and malformed verdicts carry an empty id.
    const std::wstring id = KeyIdText(sig.key_id);
    // Keys are matched by id alone; the first key with that id decides, and verify runs only
    // against it.
    for (const public_key &key : pinned.keys)
        if (std::memcmp(key.id, sig.key_id, kKeyIdSize) == 0)
            return {verify(key, digest, sig.rs) ? verdict::valid : verdict::invalid, id};
    return {verdict::unknown_key, id};
}

const wchar_t *VerdictText(verdict v) {
    switch (v) {
    case verdict::not_required: return L"no key built in, nothing verified";
    case verdict::valid: return L"signature valid";
    case verdict::missing: return L"no signature file";
    case verdict::malformed: return L"the signature file is damaged";
    case verdict::unknown_key: return L"signed by a key that is not built in";
    case verdict::invalid: return L"the signature does not match the file";
    }
    // Reached only for a value outside the enumerators.
    return L"?";
}

}  // namespace signing
