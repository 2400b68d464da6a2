// A downloaded file checked through the handle that is kept until its use.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "file_hash.h"
#include "held_file.h"
#include "pinned_keys.h"
#include "publisher_signing.h"
#include "test_support.h"

namespace {

using namespace testing_support;

std::wstring sha256_of(const std::string &bytes) {
    unsigned char digest[32];
    EXPECT_TRUE(signing::Sha256(bytes.data(), bytes.size(), digest));
    return DigestHex(digest);
}

// Another program's handle on the file, opened as given (none for no access).
struct other_handle {
    HANDLE h;
    other_handle(const std::wstring &path, DWORD access, DWORD share)
        : h(access ? CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr) : INVALID_HANDLE_VALUE) {}
    ~other_handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

TEST(HeldFile, SizeAndHashThroughTheHandleAndWhatCannotBeRead) {
    temp_folder dir;
    const std::string bytes(100000, 'p');
    const std::wstring file = dir / L"u.exe";
    write_file(file, bytes);
    const std::wstring right = sha256_of(bytes), wrong = sha256_of("other");
    struct row {
        const char *what;
        file_promise promise;
        DWORD other_access, other_share;  // 0: no other handle
        file_verdict verdict;
        DWORD error;
    } rows[] = {
        {"as promised", {true, 100000, right}, 0, 0, file_verdict::ok, 0},
        {"no promise but to exist", {}, 0, 0, file_verdict::ok, 0},
        {"one byte short of the promise", {true, 100001, right}, 0, 0, file_verdict::size_wrong, 0},
        {"other content", {true, 100000, wrong}, 0, 0, file_verdict::content_wrong, 0},
        // A program writing it: a failed download with its error, not other content.
        {"open for writing elsewhere", {true, 100000, right}, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
         file_verdict::unreadable, ERROR_SHARING_VIOLATION},
    };
    for (const row &w : rows) {
        other_handle other(file, w.other_access, w.other_share);
        if (w.other_access) ASSERT_NE(other.h, INVALID_HANDLE_VALUE) << w.what;
        CHeldFile held;
        file_check check = CheckHeldFile(held, file, w.promise);
        EXPECT_EQ(check.verdict, w.verdict) << w.what;
        EXPECT_EQ(check.error, w.error) << w.what;
        EXPECT_EQ(held.Handle() != INVALID_HANDLE_VALUE, w.verdict == file_verdict::ok) << w.what;
    }
    CHeldFile held;
    EXPECT_EQ(CheckHeldFile(held, dir / L"gone.exe", {}).error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// While held, the checked file can be read (and so started) but not changed,
// replaced or removed; once let go, it can.
TEST(HeldFile, OthersMayReadButNotWriteDeleteOrRename) {
    temp_folder dir;
    const std::wstring file = dir / L"u.exe", moved = dir / L"v.exe";
    write_file(file, "program");
    write_file(dir / L"swap.exe", "forgery");
    {
        CHeldFile held;
        ASSERT_EQ(CheckHeldFile(held, file, {true, 7, sha256_of("program")}).verdict, file_verdict::ok);
        {
            // A reader that itself shares everything, so only the held handle decides.
            other_handle reader(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
            EXPECT_NE(reader.h, INVALID_HANDLE_VALUE);
        }
        other_handle writer(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        EXPECT_EQ(writer.h, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(DeleteFileW(file.c_str()));
        EXPECT_FALSE(MoveFileW(file.c_str(), moved.c_str()));
        EXPECT_FALSE(MoveFileExW((dir / L"swap.exe").c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_EQ(read_file(file), "program");
    }
    EXPECT_TRUE(MoveFileW(file.c_str(), moved.c_str()));
}

// The signature is judged against the hash read through the handle; a
// refusal lets the file go.
TEST(HeldFile, SignatureOfTheHeldBytes) {
    temp_folder dir;
    const std::wstring file = dir / L"u.exe";
    write_file(file, "program");
    signing::key_set pinned;
    for (int which : {1, 2}) {
        signing::private_key k = demo_key(which);
        signing::public_key p;
        std::memcpy(p.xy, k.xy, 64);
        ASSERT_TRUE(signing::ComputeKeyId(p));
        pinned.keys.push_back(p);
    }
    pinned.carried = 2;
    const std::string by_first = signature_of("program", demo_key(1)), by_second = signature_of("program", demo_key(2)),
                      by_stranger = signature_of("program", stranger_key()), of_other = signature_of("programme", demo_key(1));
    struct row {
        const char *what;
        const signing::key_set keys;
        const std::string *signature;
        file_verdict verdict;
    } rows[] = {
        {"first pinned key", pinned, &by_first, file_verdict::ok},
        {"second pinned key", pinned, &by_second, file_verdict::ok},
        {"no signature", pinned, nullptr, file_verdict::signature_refused},
        {"another key", pinned, &by_stranger, file_verdict::signature_refused},
        {"other bytes", pinned, &of_other, file_verdict::signature_refused},
        {"no key built in", signing::key_set{}, nullptr, file_verdict::ok},
    };
    for (const row &w : rows) {
        CHeldFile held;
        file_check check = CheckHeldFile(held, file, {});
        ASSERT_EQ(check.verdict, file_verdict::ok);
        JudgeHeldFile(held, check, w.keys, w.signature);
        EXPECT_EQ(check.verdict, w.verdict) << w.what;
        EXPECT_EQ(held.Handle() != INVALID_HANDLE_VALUE, w.verdict == file_verdict::ok) << w.what;
    }
}

TEST(HeldFile, SignatureFileReadOnlyAsFarAsASignatureGoes) {
    temp_folder dir;
    write_file(dir / L"big.sig", std::string(1 << 20, 'x'));
    std::string bytes;
    ASSERT_TRUE(ReadSignatureFile(dir / L"big.sig", bytes));
    EXPECT_EQ(bytes.size(), signing::kSignatureFileSize + 1);
    EXPECT_FALSE(ReadSignatureFile(dir / L"gone.sig", bytes));
}

// These tests are built without the key resource: a client built so
// requires nothing, and the rule, not a switch, says so.
TEST(PinnedKeys, NoneInAProgramBuiltWithoutThem) {
    EXPECT_EQ(PinnedKeys().carried, 0u);
    EXPECT_FALSE(signing::SignaturesRequired(PinnedKeys()));
}

}  // namespace
