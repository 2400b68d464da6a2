// The signature files, the key id and the rule, and the CNG round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ecdsa_p256.h"
#include "signature_format.h"

namespace {

using namespace signing;

// 80 bytes: the magic, id_byte eight times as the key id, then rs_byte 64 times as r and s.
std::string sig_bytes(unsigned char id_byte = 0x11, unsigned char rs_byte = 0x22) {
    return std::string("LNRSIG01") + std::string(8, static_cast<char>(id_byte)) + std::string(64, static_cast<char>(rs_byte));
}

// Each row changes one thing about a valid file (length, magic, content), and only the unchanged
// one may parse.
TEST(SignatureFile, OnlyTheExactFormIsRead) {
    struct row {
        const char *what;
        std::string bytes;
        bool read;
    } rows[] = {
        {"exact", sig_bytes(), true},
        {"empty", "", false},
        {"one byte short", sig_bytes().substr(0, 79), false},
        {"one byte more", sig_bytes() + "x", false},
        {"a later version", "LNRSIG02" + sig_bytes().substr(8), false},
        {"a public key file", "LNRPUB01" + std::string(64, 'a'), false},
        {"garbage of the right size", std::string(80, '\xff'), false},
        {"magic with a NUL inside", std::string("LNRS\0G01", 8) + sig_bytes().substr(8), false},
    };
    for (const row &w : rows) {
        signature s;
        // The row name is printed with any failure, so the failing case is named.
        EXPECT_EQ(ParseSignature(w.bytes, s), w.read) << w.what;
    }
    signature s;
    ASSERT_TRUE(ParseSignature(sig_bytes(0x11, 0x22), s));
    // key_id[7] is the last id byte and rs[0] the first r byte, so both field offsets are checked;
    // writing back must then give the input exactly.
    EXPECT_EQ(s.key_id[7], 0x11);
    EXPECT_EQ(s.rs[0], 0x22);
    EXPECT_EQ(SignatureFile(s), sig_bytes(0x11, 0x22));
}

TEST(KeyFiles, RoundTripAndRefusals) {
    private_key k;
    // Distinct values in xy (0 to 63) and d (200 to 231) make a field copied to the wrong place
    // fail the compares.
    for (int i = 0; i < 64; ++i) k.xy[i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 32; ++i) k.d[i] = static_cast<unsigned char>(200 + i);
    std::string priv = PrivateKeyFile(k), pub = PublicKeyFile(k.xy);
    EXPECT_EQ(priv.size(), kPrivateKeyFileSize);
    EXPECT_EQ(pub.size(), kPublicKeyFileSize);
    private_key back;
    ASSERT_TRUE(ParsePrivateKey(priv, back));
    EXPECT_EQ(std::memcmp(back.d, k.d, 32), 0);
    public_key p;
    ASSERT_TRUE(ParsePublicKey(pub, p));
    EXPECT_EQ(std::memcmp(p.xy, k.xy, 64), 0);
    // Each file only as what it is, and whole.
    EXPECT_FALSE(ParsePublicKey(priv, p));
    EXPECT_FALSE(ParsePrivateKey(pub, back));
    // 103 bytes, one short of kPrivateKeyFileSize.
    EXPECT_FALSE(ParsePrivateKey(priv.substr(0, 103), back));
    // One byte more is refused as firmly as one less.
    EXPECT_FALSE(ParsePublicKey(pub + "\n", p));
}

TEST(KeyId, FirstEightBytesOfTheHashOfTheUncompressedPoint) {
    public_key key;
    // xy holds 1 to 64, so the hashed point is 0x04 followed by those bytes, and the expected text
    // is the first 8 digest bytes in hex.
    for (int i = 0; i < 64; ++i) key.xy[i] = static_cast<unsigned char>(i + 1);
    ASSERT_TRUE(ComputeKeyId(key));
    // python3: hashlib.sha256(b'\x04' + bytes(range(1, 65))).hexdigest()[:16]
    EXPECT_EQ(KeyIdText(key.id), L"0ed3a6ab957ff6f5");
}

TEST(SignatureUrl, SigGoesOnThePathBeforeAnyQuery) {
    struct row {
        const wchar_t *url, *sig;
    } rows[] = {
        {L"http://h/p/a.exe", L"http://h/p/a.exe.sig"},
        {L"http://h/p/a.exe?x=1&y=/z", L"http://h/p/a.exe.sig?x=1&y=/z"},
        {L"http://h/p/a.exe#part", L"http://h/p/a.exe.sig#part"},
        {L"http://h/p/a.exe#f?q", L"http://h/p/a.exe.sig#f?q"},
        {L"https://h:8443/b/%E3%81%82.dat", L"https://h:8443/b/%E3%81%82.dat.sig"},
    };
    // Percent escapes in the path are left as they are; only ".sig" is inserted.
    for (const row &w : rows) EXPECT_EQ(SignatureUrl(w.url), w.sig) << w.url;
}

// The rule, with the cryptography stood in for: a signature "verifies" when
// its first byte of r||s equals the key's first byte of X.
TEST(SignatureRule, WhatEachFileGets) {
    // The keys differ in id (all 0x11, all 0x33) and in X[0], so both lookup and the fake verifier
    // tell them apart.
    public_key first{}, second{};
    first.xy[0] = 0xA1;
    std::memset(first.id, 0x11, kKeyIdSize);
    second.xy[0] = 0xB2;
    std::memset(second.id, 0x33, kKeyIdSize);
    const verifier fake = [](const public_key &k, const unsigned char (&)[32], const unsigned char (&rs)[64]) {
        return rs[0] == k.xy[0];
    };
    const unsigned char digest[32] = {};
    // unreadable counts one key but holds none, so signatures are required yet no id can match.
    const key_set none{}, both{{first, second}, 2}, unreadable{{}, 1};
    const std::string by_first = sig_bytes(0x11, 0xA1), by_second = sig_bytes(0x33, 0xB2);
    // by_stranger has r[0] equal to first's X[0] but an id no key has, so it must stop at
    // unknown_key; bad names first but carries second's X[0], so it reaches verify and fails.
    const std::string by_stranger = sig_bytes(0x55, 0xA1), bad = sig_bytes(0x11, 0xB2), truncated = by_first.substr(0, 40);
    struct row {
        const char *what;
        const key_set *keys;
        const std::string *file;
        verdict outcome;
        std::wstring id;
    } rows[] = {
        {"no key built in: nothing checked, even garbage", &none, &truncated, verdict::not_required, L""},
        {"no key built in, no signature", &none, nullptr, verdict::not_required, L""},
        {"first key", &both, &by_first, verdict::valid, L"1111111111111111"},
        {"second key", &both, &by_second, verdict::valid, L"3333333333333333"},
        {"no signature", &both, nullptr, verdict::missing, L""},
        {"truncated", &both, &truncated, verdict::malformed, L""},
        {"another key", &both, &by_stranger, verdict::unknown_key, L"5555555555555555"},
        {"names the first key, does not verify", &both, &bad, verdict::invalid, L"1111111111111111"},
        {"a built-in key that cannot be read verifies nothing", &unreadable, &by_first, verdict::unknown_key,
         L"1111111111111111"},
    };
    for (const row &w : rows) {
        // The all-zero digest is ignored by the fake verifier; only ids and first bytes decide.
        judgement j = JudgeSignature(*w.keys, w.file, digest, fake);
        EXPECT_EQ(j.outcome, w.outcome) << w.what;
        EXPECT_EQ(j.key_id, w.id) << w.what;
    }
    EXPECT_FALSE(SignaturesRequired(none));
    EXPECT_TRUE(SignaturesRequired(unreadable));
}

TEST(EcdsaP256, SignedDigestVerifiesOnlyUnderItsKeyAndDigest) {
    private_key a, b;
    ASSERT_TRUE(MakeKeyPair(a));
    ASSERT_TRUE(MakeKeyPair(b));
    // Two generated keys must differ, or the check under b below would prove nothing.
    EXPECT_NE(std::memcmp(a.xy, b.xy, 64), 0);
    const std::string text = "the package's bytes";
    unsigned char digest[32], rs[64];
    ASSERT_TRUE(Sha256(text.data(), text.size(), digest));
    ASSERT_TRUE(SignDigest(a, digest, rs));
    public_key pa, pb;
    std::memcpy(pa.xy, a.xy, 64);
    std::memcpy(pb.xy, b.xy, 64);
    EXPECT_TRUE(VerifyDigest(pa, digest, rs));
    EXPECT_FALSE(VerifyDigest(pb, digest, rs));
    unsigned char changed[32];
    std::memcpy(changed, digest, 32);
    // Flipping the last digest bit must be enough to fail verification.
    changed[31] ^= 1;
    EXPECT_FALSE(VerifyDigest(pa, changed, rs));
    // r and s are changed only after the digest checks, so here the signature itself is what
    // fails.
    rs[10] ^= 0x80;
    EXPECT_FALSE(VerifyDigest(pa, digest, rs));
    // A point that is not on the curve is no key.
    public_key junk{};
    // All-0x42 coordinates are not a point on P-256, so the import fails and verification is
    // false.
    std::memset(junk.xy, 0x42, 64);
    EXPECT_FALSE(VerifyDigest(junk, digest, rs));
}

}  // namespace
