// The publisher's key files and detached signatures, as the builder writes
// them (formats in signature_format.h). Every writer goes through a
// ".partial" file, so a failure leaves nothing new behind.
#pragma once

#include <string>

#include "signature_format.h"

// A private key from its file; false and a reason when it is missing or damaged.
bool ReadPrivateKey(const std::wstring &path, signing::private_key &key, std::wstring &error);

// Writes NAME.key (private) and NAME.pub (public); refuses to replace either.
bool WriteKeyPair(const std::wstring &name, std::wstring &key_id, std::wstring &error);

// Signs the bytes of `file` into `signature_path`.
bool WriteSignature(const std::wstring &file, const signing::private_key &key, const std::wstring &signature_path,
                    std::wstring &error);

// The key id of the public half of a private key.
std::wstring KeyIdOf(const signing::private_key &key);
