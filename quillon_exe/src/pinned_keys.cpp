#include "pinned_keys.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "ecdsa_p256.h"
#include "quillon_app.h"

namespace {

// Resource type and ids as publisher_keys.rc, written by the build, gives them.
const wchar_t *const key_type = L"PUBLISHERKEY";
const int key_ids[] = {1, 2};

signing::key_set load() {
    signing::key_set set;
    for (int id : key_ids) {
        HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), key_type);
        if (!found) continue;
        // From here on signatures are required, even if this key cannot be read.
        ++set.carried;
        HGLOBAL loaded = LoadResource(nullptr, found);
        const void *bytes = loaded ? LockResource(loaded) : nullptr;
        DWORD size = SizeofResource(nullptr, found);
        signing::public_key key;
        if (bytes && signing::ParsePublicKey(std::string(static_cast<const char *>(bytes), size), key) &&
            signing::ComputeKeyId(key))
            set.keys.push_back(key);
    }
    return set;
}

}  // namespace

const signing::key_set &PinnedKeys() {
    static const signing::key_set keys = load();
    return keys;
}

bool SignaturesWanted() {
    if (signing::SignaturesRequired(PinnedKeys())) return true;
    static std::atomic_flag logged = ATOMIC_FLAG_INIT;
    if (!logged.test_and_set())
        TheApp().Log(L"SignaturesWanted", L"No publisher key is built in: downloaded files are used unverified.");
    return false;
}
