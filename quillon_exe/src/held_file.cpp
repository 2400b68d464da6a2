/*
 * Checks a downloaded file through one read-only handle that refuses other writers, deleters and
 * renamers, so the bytes that were measured are the bytes later used. CheckHeldFile opens the file
 * and compares its size and then its SHA-256. JudgeHeldFile then tests the signature against that
 * same digest. Every refusal closes the handle.
 */
#include "held_file.h"

#include "ecdsa_p256.h"
#include "file_hash.h"

DWORD CHeldFile::Open(const std::wstring &path) {
    // Reading is shared (the program's own loader and the bus-data library
    // read it); writing, deleting and renaming are not.
    m_h.reset();  // first, so that its closing cannot touch the error of the opening
    // OPEN_EXISTING makes a missing file fail here rather than be created.
    m_h.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    return m_h ? 0 : GetLastError();
}

file_check CheckHeldFile(CHeldFile &held, const std::wstring &path, const file_promise &promise) {
    file_check check;
    // Closes the handle so a refused file is never left held; the size, hash and error found so
    // far stay in the returned check.
    auto refused = [&](file_verdict verdict) {
        check.verdict = verdict;
        held.Close();
        return check;
    };
    if ((check.error = held.Open(path)) != 0) return refused(file_verdict::unreadable);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(held.Handle(), &size)) {
        check.error = GetLastError();
        return refused(file_verdict::unreadable);
    }
    check.size = static_cast<std::uint64_t>(size.QuadPart);
    // A wrong size is refused before any byte is hashed.
    if (promise.sized && check.size != promise.size) return refused(file_verdict::size_wrong);
    if (!HandleSha256(held.Handle(), check.size, check.digest)) {
        // A failing read says nothing about the content.
        check.error = GetLastError();
        // A read that fails without a system error still gets a nonzero number, so the unreadable
        // verdict never reports 0.
        if (check.error == 0) check.error = ERROR_HANDLE_EOF;
        return refused(file_verdict::unreadable);
    }
    check.sha256 = DigestHex(check.digest);
    // Compared as text, exactly as DigestHex writes it; an empty promise skips the comparison.
    if (!promise.sha256.empty() && check.sha256 != promise.sha256) return refused(file_verdict::content_wrong);
    return check;
}

void JudgeHeldFile(CHeldFile &held, file_check &check, const signing::key_set &keys, const std::string *signature_file) {
    check.signature = signing::JudgeSignature(keys, signature_file, check.digest, signing::VerifyDigest);
    // not_required counts as accepted, and the verdict then stays ok.
    if (check.signature.outcome != signing::verdict::valid && check.signature.outcome != signing::verdict::not_required) {
        check.verdict = file_verdict::signature_refused;
        held.Close();
    }
}

bool ReadSignatureFile(const std::wstring &path, std::string &bytes) {
    CHeldFile file;
    if (file.Open(path) != 0) return false;
    // One byte beyond the largest signature file, so a longer file comes back longer than
    // kSignatureFileSize and can be told apart.
    bytes.assign(signing::kSignatureFileSize + 1, '\0');
    DWORD got = 0;
    if (!ReadFile(file.Handle(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) return false;
    bytes.resize(got);
    return true;
}
