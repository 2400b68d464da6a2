// Signatures in the tests: what the tests publish is signed with the demo
// key, as the build the tests run wants; other keys come fresh per test.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "ecdsa_p256.h"
#include "signature_format.h"
#include "test_support.h"

namespace testing_support {

// The demo keys the build pins (1 and 2), copied beside the test programs.
inline signing::private_key demo_key(int which = 1) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self);
    folder = folder.substr(0, folder.find_last_of(L'\\') + 1);
    signing::private_key key{};
    EXPECT_TRUE(signing::ParsePrivateKey(
        read_file(folder + L"demo_keys\\DEMO_ONLY_publisher_" + std::to_wstring(which) + L".key"), key));
    return key;
}

// A key no build pins.
inline signing::private_key stranger_key() {
    signing::private_key key{};
    EXPECT_TRUE(signing::MakeKeyPair(key));
    return key;
}

// The signature file of these bytes under that key.
inline std::string signature_of(const std::string &bytes, const signing::private_key &key) {
    signing::public_key pub;
    std::memcpy(pub.xy, key.xy, 64);
    signing::signature sig{};
    unsigned char digest[32];
    EXPECT_TRUE(signing::Sha256(bytes.data(), bytes.size(), digest));
    EXPECT_TRUE(signing::ComputeKeyId(pub));
    std::memcpy(sig.key_id, pub.id, sizeof sig.key_id);
    EXPECT_TRUE(signing::SignDigest(key, digest, sig.rs));
    return signing::SignatureFile(sig);
}

// Writes file + ".sig" (or `to`) for the file as it is now.
inline void sign_file(const std::wstring &file, const signing::private_key &key = demo_key(),
                      const std::wstring &to = L"") {
    write_file(to.empty() ? file + L".sig" : to, signature_of(read_file(file), key));
}

}  // namespace testing_support
