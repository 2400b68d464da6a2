// The package builder as a publisher runs it: a folder in, a package and its
// answer lines out, or a clear error and nothing written.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "ecdsa_p256.h"
#include "payload.h"
#include "sha256.h"
#include "signature_format.h"
#include "test_support.h"

namespace {

using namespace testing_support;

// Runs the builder with its output and errors going to a file; its exit code.
int run_builder(const std::wstring &arguments, const std::wstring &output_file) {
    // The handle is inheritable so the builder can write into it. CREATE_ALWAYS empties the file,
    // so it holds only this run's output.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    wchar_t self[MAX_PATH];
    // The builder is looked for beside the test program. For example, C:\b\tests.exe gives the
    // quoted command "C:\b\package_builder.exe" followed by the arguments.
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring bin(self);
    std::wstring command = L"\"" + bin.substr(0, bin.find_last_of(L'\\')) + L"\\package_builder.exe\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    // Output and errors go to the same file, so one read shows the answer lines and the messages
    // in the order they were written.
    si.hStdOutput = si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    // bInheritHandles is TRUE so `out` reaches the child. command.data() is passed because
    // CreateProcessW may write into its command line buffer.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(out);
        // -1000 cannot be confused with the builder's exit codes 0, 1 and 2 that the tests expect.
        return -1000;
    }
    // The child holds its own copy of the handle, so closing this one leaves the file to the
    // builder.
    CloseHandle(out);
    // A builder that hangs stops being waited on after 60 s. GetExitCodeProcess then reports
    // STILL_ACTIVE, which fails the test instead of hanging it.
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return static_cast<int>(code);
}

// `work` is declared first because members start in declaration order and the paths below are
// built from it. Each test gets a fresh folder.
class Builder : public testing::Test {
protected:
    temp_folder work;
    std::wstring src = work / L"src";
    std::wstring package = work / L"P2026.exe";
    // The answer lines are expected beside the package, with the same stem and .txt.
    std::wstring answer = work / L"P2026.txt";
    std::wstring printed = work / L"printed.txt";

    void SetUp() override {
        CreateDirectoryW(src.c_str(), nullptr);
        CreateDirectoryW((src + L"\\data").c_str(), nullptr);
        write_file(src + L"\\data\\new.txt", "new data\r\n");
        // The copy line names data\new.txt, which SetUp has just written, so this folder builds
        // cleanly.
        write_file(src + L"\\Brevant.INF", "id=P2026\r\ntarget=5.2\r\ncopy=data\\new.txt\r\n");
    }
    int build(const std::wstring &folder) {
        // The quotes cover "/title:…" whole, since the title has a space. The URL ends in '/', so
        // the package's file name is appended to it.
        return run_builder(L"\"/title:時刻表 2026年12月\" /url:http://127.0.0.1/p/ \"" + folder + L"\" \"" + package + L"\"",
                           printed);
    }
};

TEST_F(Builder, GoodFolderGivesPackageAndAnswerLines) {
    ASSERT_EQ(build(src), 0) << read_file(printed);
    unsigned char hash[32];
    ASSERT_TRUE(package::Sha256OfFile(package.c_str(), hash));
    // The title comes back in the ANSI code page. The url is the base plus P2026.exe, and size is
    // the finished package's byte count.
    std::string expected = ansi(L"title=時刻表 2026年12月\r\n") + "url=http://127.0.0.1/p/P2026.exe\r\nsize=" +
                           std::to_string(read_file(package).size()) + "\r\nsha256=" + package::Hex(hash, 32) + "\r\n";
    EXPECT_EQ(read_file(answer), expected);
    // The same lines must also appear in the builder's printed output.
    EXPECT_NE(read_file(printed).find(expected), std::string::npos) << read_file(printed);
    // The package program comes first, the cabinet with its trailer after it.
    std::string bytes = read_file(package);
    EXPECT_EQ(bytes.substr(0, 2), "MZ");
    EXPECT_EQ(bytes.substr(bytes.size() - package::kTrailerSize, 8), std::string(package::kTrailerMagic, 8));
    // A package left under .partial would mean the build never moved it into place.
    EXPECT_FALSE(file_exists(package + L".partial"));
}

TEST_F(Builder, BadInputGivesAClearErrorAndNoPackage) {
    struct scenario {
        const char *name;
        std::string info;  // "" keeps the good one
        std::wstring folder;
        std::wstring error;
    };
    // The scenarios share src and run in order. "-" deletes Brevant.INF, and the "no folder" row
    // keeps "" because its folder does not exist anyway.
    std::vector<scenario> scenarios = {
        {"unknown key", "id=P\r\ntarget=5.2\r\nfrobnicate=1\r\n", src,
         L"Brevant.INF line 3: the installer does not accept \"frobnicate=1\""},
        {"copy of a missing file", "id=P\r\ncopy=data\\new.txt\r\ncopy=data\\gone.txt\r\n", src,
         L"Brevant.INF line 3: copy=data\\gone.txt: the file is not in the package folder"},
        {"copy leaving the folder", "id=P\r\ncopy=..\\P2026.txt\r\n", src,
         L"Brevant.INF line 2: copy=..\\P2026.txt: the path leaves the package folder"},
        {"no info file", "-", src, L"\\src\\Brevant.INF cannot be read; no package written"},
        {"no folder", "", work / L"missing", L"missing is not a folder; no package written"},
    };
    for (const scenario &s : scenarios) {
        if (s.info == "-") DeleteFileW((src + L"\\Brevant.INF").c_str());
        else if (!s.info.empty()) write_file(src + L"\\Brevant.INF", s.info);
        // Exit code 1 means bad input. Each message is matched as a substring because full paths
        // come before it.
        EXPECT_EQ(build(s.folder), 1) << s.name;
        std::string text = read_file(printed);
        EXPECT_NE(text.find(ansi(s.error)), std::string::npos) << s.name << ": " << text;
        EXPECT_FALSE(file_exists(package)) << s.name;
        EXPECT_FALSE(file_exists(package + L".partial")) << s.name;
        EXPECT_FALSE(file_exists(answer)) << s.name;
    }
    // Leaving out /url is a usage error, code 2, which is kept apart from the input errors above.
    EXPECT_EQ(run_builder(L"\"" + src + L"\" \"" + package + L"\"", printed), 2);  // no URL
    EXPECT_NE(read_file(printed).find("usage: package_builder"), std::string::npos);
}

// Files named as only other systems allow (a device name, a trailing dot),
// made here through "\\?\", which keeps a name as it is.
TEST_F(Builder, NamesWindowsCannotExtractAreRefused) {
    for (const wchar_t *name : {L"aux.txt", L"notes."}) {
        std::wstring odd = L"\\\\?\\" + src + L"\\data\\" + name;
        HANDLE h = CreateFileW(odd.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << utf8(name);
        CloseHandle(h);
        EXPECT_EQ(build(src), 1) << utf8(name);
        EXPECT_NE(read_file(printed).find(ansi(L"the file name \"data\\" + std::wstring(name) +
                                               L"\" cannot be extracted on Windows; no package written")),
                  std::string::npos)
            << read_file(printed);
        EXPECT_FALSE(file_exists(package)) << utf8(name);
        EXPECT_FALSE(file_exists(answer)) << utf8(name);
        EXPECT_TRUE(DeleteFileW(odd.c_str())) << utf8(name);
    }
}

// Answer lines that cannot be written fail the build before the package
// moves into place: the earlier package and its answer lines stay as they were.
TEST_F(Builder, UnwritableAnswerLinesKeepTheEarlierPackage) {
    ASSERT_EQ(build(src), 0) << read_file(printed);
    const std::string earlier = read_file(package), earlier_answer = read_file(answer);
    // New data makes the next build's bytes differ, so a matching package afterwards proves the
    // earlier one was kept.
    write_file(src + L"\\data\\new.txt", "newer data\r\n");
    // Share mode 0 lets no other opening in, so the builder cannot write or replace the answer
    // file while it is held.
    HANDLE held = CreateFileW(answer.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(build(src), 1);
    // The handle is closed before the reads below, which need the file.
    CloseHandle(held);
    EXPECT_NE(read_file(printed).find(ansi(L"cannot write " + answer)), std::string::npos) << read_file(printed);
    EXPECT_TRUE(read_file(package) == earlier);  // not printed: a program's bytes
    EXPECT_EQ(read_file(answer), earlier_answer);
    EXPECT_FALSE(file_exists(answer + L".partial"));
    EXPECT_FALSE(file_exists(package + L".partial"));
}

// Whether `sig_path` holds a signature of `file`'s bytes under the public key file `pub_path`.
bool signature_verifies(const std::wstring &file, const std::wstring &sig_path, const std::wstring &pub_path) {
    signing::public_key key;
    signing::signature sig;
    // Checks stop at the first failure. The signature's 8-byte key id must match the id computed
    // from the public key before the digest is checked.
    if (!signing::ParsePublicKey(read_file(pub_path), key) || !signing::ComputeKeyId(key) ||
        !signing::ParseSignature(read_file(sig_path), sig) || std::memcmp(sig.key_id, key.id, 8) != 0)
        return false;
    const std::string bytes = read_file(file);
    unsigned char digest[32];
    // The file's bytes are hashed with SHA-256, and the digest is verified against the signature's
    // r and s.
    return signing::Sha256(bytes.data(), bytes.size(), digest) && signing::VerifyDigest(key, digest, sig.rs);
}

TEST_F(Builder, KeyPairSignsPackagesAndFiles) {
    const std::wstring key = work / L"publisher";
    ASSERT_EQ(run_builder(L"\"/newkey:" + key + L"\"", printed), 0) << read_file(printed);
    // A private key file is exactly 104 bytes and a public key file 72.
    EXPECT_EQ(read_file(key + L".key").size(), 104u);
    EXPECT_EQ(read_file(key + L".pub").size(), 72u);
    signing::public_key pub;
    ASSERT_TRUE(signing::ParsePublicKey(read_file(key + L".pub"), pub));
    ASSERT_TRUE(signing::ComputeKeyId(pub));
    // The printed key id must be the one computed from the public key file.
    EXPECT_NE(read_file(printed).find("key id " + utf8(signing::KeyIdText(pub.id))), std::string::npos)
        << read_file(printed);
    // A key is never replaced, not even by a new one of the same name.
    const std::string kept = read_file(key + L".key");
    // A second /newkey with the same name exits 1 and leaves the existing key's bytes untouched.
    EXPECT_EQ(run_builder(L"\"/newkey:" + key + L"\"", printed), 1);
    EXPECT_NE(read_file(printed).find("already exists"), std::string::npos) << read_file(printed);
    EXPECT_EQ(read_file(key + L".key"), kept);

    // The package program, signed as built.
    ASSERT_EQ(run_builder(L"/url:http://127.0.0.1/p/ \"/key:" + key + L".key\" \"" + src + L"\" \"" + package + L"\"",
                          printed),
              0)
        << read_file(printed);
    EXPECT_TRUE(signature_verifies(package, package + L".sig", key + L".pub"));
    // The signature also goes through a .partial name, and none may remain.
    EXPECT_FALSE(file_exists(package + L".sig.partial"));
    // Built again without the key: the older signature named other bytes and is gone.
    write_file(src + L"\\data\\new.txt", "newer data\r\n");
    ASSERT_EQ(build(src), 0) << read_file(printed);
    EXPECT_FALSE(file_exists(package + L".sig"));

    // Any file.
    const std::wstring file = work / L"b1001.dat";
    // The length 8 keeps the NUL byte inside the data. Changing only the last byte below makes the
    // signature stop verifying.
    write_file(file, std::string("bus\0data", 8));
    ASSERT_EQ(run_builder(L"\"/sign:" + key + L".key\" \"" + file + L"\"", printed), 0) << read_file(printed);
    EXPECT_TRUE(signature_verifies(file, file + L".sig", key + L".pub"));
    write_file(file, std::string("bus\0dat!", 8));
    EXPECT_FALSE(signature_verifies(file, file + L".sig", key + L".pub"));
}

TEST_F(Builder, SigningWithBadInputWritesNothing) {
    const std::wstring key = work / L"publisher", file = work / L"b1001.dat";
    ASSERT_EQ(run_builder(L"\"/newkey:" + key + L"\"", printed), 0) << read_file(printed);
    write_file(file, "bus data");
    const std::string good = read_file(key + L".key");
    // 103 bytes is one short of a private key's 104.
    write_file(work / L"short.key", good.substr(0, 103));
    // The public key's bytes, saved under a .key name.
    write_file(work / L"public.key", read_file(key + L".pub"));
    std::string mismatched = good;
    mismatched[80] ^= 0x5a;  // d no longer belongs to X, Y
    write_file(work / L"mismatched.key", mismatched);
    // The spaces on both sides let this be joined directly to the arguments that follow.
    const std::wstring url = L" /url:http://127.0.0.1/p/ ";
    struct row {
        const char *what;
        std::wstring arguments;
        int code;
        std::wstring error;
    } rows[] = {
        {"sign without a key", L"/sign: \"" + file + L"\"", 2, L"usage: package_builder"},
        {"sign without a file", L"\"/sign:" + key + L".key\"", 2, L"usage: package_builder"},
        {"missing key file", L"\"/sign:" + (work / L"gone.key") + L"\" \"" + file + L"\"", 1,
         L"gone.key cannot be read; no signature written"},
        {"key file cut short", L"\"/sign:" + (work / L"short.key") + L"\" \"" + file + L"\"", 1,
         L"short.key is not a private key of this builder (104 bytes beginning \"LNRPRV01\"); no signature written"},
        {"public key given as private", L"\"/sign:" + (work / L"public.key") + L"\" \"" + file + L"\"", 1,
         L"public.key is not a private key of this builder"},
        {"halves that do not belong together", L"\"/sign:" + (work / L"mismatched.key") + L"\" \"" + file + L"\"", 1,
         L"mismatched.key is damaged: its key does not sign; no signature written"},
        {"missing file", L"\"/sign:" + key + L".key\" \"" + (work / L"gone.dat") + L"\"", 1,
         L"gone.dat cannot be read; no signature written"},
        {"package with a damaged key", url + L"\"/key:" + (work / L"short.key") + L"\" \"" + src + L"\" \"" + package + L"\"",
         1, L"short.key is not a private key of this builder (104 bytes beginning \"LNRPRV01\"); no package written"},
        {"package with an empty key", url + L"/key: \"" + src + L"\" \"" + package + L"\"", 2, L"usage: package_builder"},
        {"new key in a missing folder", L"\"/newkey:" + (work / L"gone\\k") + L"\"", 1, L"cannot write"},
    };
    // Rows run in order on the same files. Any output one row leaves behind fails every later
    // row's checks, not only its own.
    for (const row &w : rows) {
        EXPECT_EQ(run_builder(w.arguments, printed), w.code) << w.what;
        EXPECT_NE(read_file(printed).find(ansi(w.error)), std::string::npos) << w.what << ": " << read_file(printed);
        EXPECT_FALSE(file_exists(file + L".sig")) << w.what;
        EXPECT_FALSE(file_exists(file + L".sig.partial")) << w.what;
        EXPECT_FALSE(file_exists(work / L"gone.dat.sig")) << w.what;
        EXPECT_FALSE(file_exists(package)) << w.what;
        EXPECT_FALSE(file_exists(package + L".sig")) << w.what;
        EXPECT_FALSE(file_exists(answer)) << w.what;
    }
    // None of the rows, the /newkey attempt included, may change the good key.
    EXPECT_EQ(read_file(key + L".key"), good);
}

}  // namespace
