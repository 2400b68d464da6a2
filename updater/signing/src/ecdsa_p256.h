// ECDSA P-256 over SHA-256 through the platform's CNG (bcrypt): making a
// key pair, signing and verifying a digest, and the key id.
#pragma once

#include <cstddef>

#include "signature_format.h"

namespace signing {

bool Sha256(const void *data, std::size_t size, unsigned char (&out)[32]);
// Fills key.id from key.xy; false when no hash could be made.
bool ComputeKeyId(public_key &key);
bool MakeKeyPair(private_key &out);
bool SignDigest(const private_key &key, const unsigned char (&digest)[32], unsigned char (&rs)[64]);
bool VerifyDigest(const public_key &key, const unsigned char (&digest)[32], const unsigned char (&rs)[64]);

}  // namespace signing
