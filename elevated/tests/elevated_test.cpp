// Folders for elevated work, held files and removals that never follow a link.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>
#include <winternl.h>

#include "admin_folder.h"
#include "open_in_folder.h"
#include "resolved_path.h"
#include "test_support.h"
#include "tree_removal.h"

namespace {

using namespace testing_support;
using namespace elevated;

const DWORD D = FILE_ATTRIBUTE_DIRECTORY, R = FILE_ATTRIBUTE_REPARSE_POINT, N = FILE_ATTRIBUTE_NORMAL,
            RO = FILE_ATTRIBUTE_READONLY, UNKNOWN = INVALID_FILE_ATTRIBUTES;

TEST(TreeRemoval, WhatAnEntryIsFromTheSearchAndItsOwnHandle) {
    struct row {
        DWORD found, own;
        entry_kind kind;
    } rows[] = {
        {N, N, entry_kind::file},
        {RO, RO, entry_kind::file},
        {D, D, entry_kind::folder},
        {D | R, D | R, entry_kind::link},    // junction or folder link: removed, not entered
        {R, R, entry_kind::link},            // file link
        {D, D | R, entry_kind::link},        // made a junction after the search
        {D | R, D, entry_kind::link},        // the search saw a link: still not entered
        {N, D, entry_kind::link},            // a folder put there after the search: not entered
        {D, N, entry_kind::link},            // a file where the search saw a folder
        {D, UNKNOWN, entry_kind::link},      // its handle could not say: not entered
        {N, UNKNOWN, entry_kind::file},
    };
    for (const row &r : rows)
        EXPECT_EQ(ClassifyEntry(r.found, r.own), r.kind) << std::hex << r.found << " " << r.own;
}

TEST(TreeRemoval, RemovesNestedFoldersAndReadOnlyFilesAndNamesEach) {
    temp_folder dir;
    const std::wstring top = dir / L"work";
    CreateDirectoryW(top.c_str(), nullptr);
    CreateDirectoryW((top + L"\\a").c_str(), nullptr);
    CreateDirectoryW((top + L"\\a\\b").c_str(), nullptr);
    write_file(top + L"\\one.txt", "1");
    write_file(top + L"\\a\\b\\two.txt", "2");
    SetFileAttributesW((top + L"\\a\\b\\two.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    int files = 0, folders = 0, failures = 0;
    removal_notes notes;
    notes.removed = [&](const std::wstring &, bool folder) { ++(folder ? folders : files); };
    notes.failed = [&](const std::wstring &, bool, DWORD) { ++failures; };
    EXPECT_TRUE(RemoveTree(top, notes));
    SetFileAttributesW((top + L"\\a\\b\\two.txt").c_str(), FILE_ATTRIBUTE_NORMAL);  // lets the folder go if it failed
    EXPECT_FALSE(file_exists(top));
    EXPECT_EQ(files, 2);
    EXPECT_EQ(folders, 3);
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(RemoveTree(top));  // already gone
}

TEST(TreeRemoval, AHeldFileIsReportedAndStays) {
    temp_folder dir;
    const std::wstring top = dir / L"work";
    CreateDirectoryW(top.c_str(), nullptr);
    write_file(top + L"\\busy.txt", "1");
    unique_handle busy(CreateFileW((top + L"\\busy.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(busy);
    std::wstring failed;
    removal_notes notes;
    notes.failed = [&](const std::wstring &path, bool, DWORD) { failed += path + L";"; };
    EXPECT_FALSE(RemoveTree(top, notes));
    EXPECT_NE(failed.find(L"busy.txt"), std::wstring::npos) << utf8(failed);
    EXPECT_TRUE(file_exists(top + L"\\busy.txt"));
    busy.reset();
    EXPECT_TRUE(RemoveTree(top));
}

TEST(TreeRemoval, ALinkInsideGoesAndItsTargetStays) {
    temp_folder dir;
    const std::wstring target = dir / L"target", top = dir / L"work", link = top + L"\\sub\\folder-link";
    CreateDirectoryW(target.c_str(), nullptr);
    write_file(target + L"\\keep.txt", "keep");
    CreateDirectoryW(top.c_str(), nullptr);
    CreateDirectoryW((top + L"\\sub").c_str(), nullptr);
    write_file(top + L"\\sub\\mine.txt", "mine");
    // (Wine shows a link to a file as a plain file: only folder links can be tried there.)
    if (!make_link(link, target)) GTEST_SKIP() << "this platform makes no links";
    std::wstring removed, failed;
    removal_notes notes;
    notes.removed = [&](const std::wstring &path, bool) { removed += path.substr(top.size()) + L";"; };
    notes.failed = [&](const std::wstring &path, bool, DWORD) { failed += path.substr(top.size()) + L";"; };
    const bool clean = RemoveTree(top, notes);
    // The target and all in it stay; nothing was reached through the link.
    EXPECT_EQ(read_file(target + L"\\keep.txt"), "keep");
    EXPECT_EQ(removed.find(L"keep.txt"), std::wstring::npos) << utf8(removed);
    EXPECT_NE(removed.find(L"\\sub\\mine.txt;"), std::wstring::npos) << utf8(removed);
    // The link itself goes where the system can open a link itself (Windows);
    // Wine opens what it points at, which is then left alone and reported.
    if (clean) {
        EXPECT_NE(removed.find(L"\\sub\\folder-link;"), std::wstring::npos) << utf8(removed);
        EXPECT_FALSE(file_exists(top));
    } else {
        EXPECT_NE(failed.find(L"\\sub\\folder-link;"), std::wstring::npos) << utf8(failed);
        EXPECT_TRUE(file_exists(target));
        remove_link(link);
    }
}

TEST(AdminFolder, OnlyAdministratorsMayChange) {
    struct row {
        std::wstring sddl;
        bool only_administrators;
    } rows[] = {
        {kAdministratorsOnly, true},
        {L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;OW)(A;OICI;0x1200a9;;;BU)", true},  // users read
        {L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;OW)(D;;FA;;;WD)", true},
        {L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;OW)", false},               // parent's entries join in
        {L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},                                   // the owner may change the list
        {L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)", false},
        {L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;OW)(A;;0x2;;;BU)", false},    // users add files
        {L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;OW)(A;;0x10000;;;AU)", false},     // users delete
        {L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;OW)(A;;0x40000;;;WD)", false},     // anyone changes the list
        {L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;OW)(A;;0x40000000;;;IU)", false},
        {L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;OW)(A;;FA;;;S-1-5-21-1-2-3-1001)", false},
        {L"D:NO_ACCESS_CONTROL", false},
    };
    for (const row &r : rows) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(r.sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
            << utf8(r.sddl);
        EXPECT_EQ(OnlyAdministratorsMayChange(sd), r.only_administrators) << utf8(r.sddl);
        LocalFree(sd);
    }
    EXPECT_FALSE(OnlyAdministratorsMayChange(nullptr));
}

// The folder's access list as the system reads it back.
bool read_back(const std::wstring &path, bool &only_administrators) {
    unique_handle h(CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return false;
    DWORD size = 0;
    GetKernelObjectSecurity(h.get(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<unsigned char> sd(size ? size : 1);
    if (!GetKernelObjectSecurity(h.get(), DACL_SECURITY_INFORMATION, sd.data(), size, &size)) return false;
    only_administrators = OnlyAdministratorsMayChange(sd.data());
    return true;
}

// Whether files here keep the access list they are given: under Wine they
// get one made from the Unix permission bits.
bool lists_kept(const std::wstring &folder) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdministratorsOnly, SDDL_REVISION_1, &sd, nullptr);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
    const std::wstring probe = folder + L"\\probe";
    CreateDirectoryW(probe.c_str(), &attributes);
    LocalFree(sd);
    bool kept = false;
    read_back(probe, kept);
    RemoveDirectoryW(probe.c_str());
    return kept;
}

TEST(AdminFolder, MadeAnewWithTheAdministratorsList) {
    temp_folder dir;
    admin_folder folder;
    write_file(dir / L"taken", "x");
    EXPECT_FALSE(folder.Create(dir / L"taken", false));  // a name someone took first
    CreateDirectoryW((dir / L"there").c_str(), nullptr);
    EXPECT_FALSE(folder.Create(dir / L"there", false));
    ASSERT_TRUE(folder.Create(dir / L"work", false));
    EXPECT_EQ(folder.path(), dir / L"work");
    // Held: not renamed, not removed while we work in it.
    EXPECT_FALSE(MoveFileW((dir / L"work").c_str(), (dir / L"moved").c_str()));
    EXPECT_FALSE(RemoveDirectoryW((dir / L"work").c_str()));
    if (!lists_kept(dir.path())) {
        folder.Release();
        GTEST_SKIP() << "this file system keeps no access lists (Wine makes them from the permission bits)";
    }
    bool only = false;
    ASSERT_TRUE(read_back(folder.path(), only));
    EXPECT_TRUE(only);
    folder.Release();
}

// Rights on a handle outlive a later change of the list: another process of
// the creator's that opened the folder before the lock keeps them. None of
// them may come from the creator's entry.
TEST(AdminFolder, TheCreatorMayOnlyAddAndReadUntilTheLock) {
    const ACCESS_MASK kept_by_a_handle = WRITE_DAC | WRITE_OWNER | DELETE | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA |
                                         FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | GENERIC_WRITE | GENERIC_ALL;
    const std::wstring creator = L"S-1-5-21-1-2-3-1001";
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(DescriptorFor(creator).c_str(), SDDL_REVISION_1, &sd,
                                                                     nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) && present && dacl);
    bool creator_seen = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE *ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void **>(&ace)));
        PSID sid = &ace->SidStart;
        wchar_t *text = nullptr;
        ASSERT_TRUE(ConvertSidToStringSidW(sid, &text));
        const std::wstring name = text;
        LocalFree(text);
        if (name != creator) continue;
        creator_seen = true;
        EXPECT_EQ(ace->Mask & kept_by_a_handle, 0u) << std::hex << ace->Mask;
        EXPECT_TRUE(ace->Mask & FILE_ADD_FILE);
        EXPECT_EQ(ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE), 0);  // not on the files made
    }
    EXPECT_TRUE(creator_seen);
    LocalFree(sd);
    EXPECT_EQ(DescriptorFor(L""), kAdministratorsOnly);
}

// A folder made and opened for names to be looked up in; others may still rename it.
unique_handle new_folder(const std::wstring &path) {
    CreateDirectoryW(path.c_str(), nullptr);
    return unique_handle(CreateFileW(path.c_str(), FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

TEST(OpenInFolder, OnlyANameInsideTheHeldFolder) {
    temp_folder dir;
    unique_handle folder = new_folder(dir / L"work");
    ASSERT_TRUE(folder);
    open_request make;
    make.access = GENERIC_WRITE;
    make.disposition = FILE_CREATE;
    make.options = FILE_NON_DIRECTORY_FILE;
    for (const wchar_t *name : {L"", L".", L"..", L"..\\x", L"a\\b", L"a/b", L"C:x", L"x:stream", L"a\x01b",
                                L"a*b", L"a?b"}) {
        EXPECT_FALSE(IsPlainName(name)) << utf8(name);
        EXPECT_FALSE(OpenInFolder(folder.get(), name, make)) << utf8(name);
    }
    EXPECT_TRUE(IsPlainName(L"QUILLON.EXE"));
    EXPECT_TRUE(IsPlainName(L"路線バス.dll"));
    EXPECT_TRUE(IsPlainName(L"x."));  // as a listing gives it: opened as it is, not as "x"
    // The folder moved away after it was opened: the file is made in it, by its handle, not by the old path.
    ASSERT_TRUE(MoveFileW((dir / L"work").c_str(), (dir / L"moved").c_str()));
    CreateDirectoryW((dir / L"work").c_str(), nullptr);
    EXPECT_TRUE(OpenInFolder(folder.get(), L"路線バス.dll", make));
    EXPECT_TRUE(file_exists(dir / L"moved\\路線バス.dll"));
    EXPECT_FALSE(file_exists(dir / L"work\\路線バス.dll"));
    EXPECT_FALSE(OpenInFolder(folder.get(), L"路線バス.dll", make));  // never an entry that is there
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

// What the folder's listing says of a name, asked again and again through
// one handle (which keeps the first name a listing was asked for).
TEST(OpenInFolder, ListedAttributesOfEachName) {
    temp_folder dir;
    unique_handle folder = new_folder(dir / L"work");
    ASSERT_TRUE(folder);
    CreateDirectoryW((dir / L"work\\sub").c_str(), nullptr);
    write_file(dir / L"work\\file.txt", "x");
    SetFileAttributesW((dir / L"work\\file.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    const bool linked = make_link(dir / L"work\\linked", dir / L"work\\sub");
    const DWORD kinds = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_REPARSE_POINT;
    auto listed = [&](const wchar_t *name) {
        const DWORD a = ListedAttributes(folder.get(), name);
        return a == INVALID_FILE_ATTRIBUTES ? a : a & kinds;
    };
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(listed(L"sub"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
        EXPECT_EQ(listed(L"FILE.TXT"), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
        EXPECT_EQ(listed(L"missing"), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(listed(L"*"), INVALID_FILE_ATTRIBUTES);  // a name, never a pattern
        if (linked) {
            EXPECT_TRUE(listed(L"linked") & FILE_ATTRIBUTE_REPARSE_POINT);
        }
    }
    if (linked) remove_link(dir / L"work\\linked");
}

// The rename a copy ends with: into the folder that was checked, by its
// handle; what has the name loses it, and nothing is written into it.
TEST(OpenInFolder, MovedIntoTheHeldFolderByName) {
    temp_folder dir;
    unique_handle folder = new_folder(dir / L"dest");
    ASSERT_TRUE(folder);
    write_file(dir / L"elsewhere.ini", "keep");
    ASSERT_TRUE(CreateHardLinkW((dir / L"dest\\data.dat").c_str(), (dir / L"elsewhere.ini").c_str(), nullptr));
    // (Wine looks the folder of a rename up by its path again, so a folder moved meanwhile cannot be shown here.)
    auto staged = [&](const char *bytes) {
        write_file(dir / L"new.tmp", bytes);
        return unique_handle(CreateFileW((dir / L"new.tmp").c_str(), DELETE | SYNCHRONIZE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    };
    unique_handle file = staged("new");
    ASSERT_TRUE(file);
    EXPECT_FALSE(MoveIntoFolder(file.get(), folder.get(), L"data.dat", false));  // taken, and not to be replaced
    EXPECT_TRUE(MoveIntoFolder(file.get(), folder.get(), L"data.dat", true)) << GetLastError();
    file.reset();
    EXPECT_EQ(read_file(dir / L"dest\\data.dat"), "new");
    EXPECT_EQ(read_file(dir / L"elsewhere.ini"), "keep");  // the other name's file is untouched
    EXPECT_FALSE(file_exists(dir / L"new.tmp"));
    file = staged("x");
    EXPECT_FALSE(MoveIntoFolder(file.get(), folder.get(), L"..\\out.dat", true));
    EXPECT_FALSE(file_exists(dir / L"out.dat"));
}

TEST(AdminFolder, AHeldFileIsNeitherWrittenNorDeletedByOthers) {
    temp_folder dir;
    admin_folder folder;
    ASSERT_TRUE(folder.Create(dir / L"work", true));
    write_file(dir / L"source.exe", "program");
    unique_handle held = folder.NewFile(L"copy.exe");
    ASSERT_TRUE(held);
    ASSERT_TRUE(CopyInto(dir / L"source.exe", held.get()));
    const std::wstring copy = folder.path() + L"\\copy.exe";
    EXPECT_EQ(read_file(copy), "program");  // others may read
    HANDLE writer = CreateFileW(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileW(copy.c_str()));
    EXPECT_FALSE(MoveFileW(copy.c_str(), (folder.path() + L"\\other.exe").c_str()));
    EXPECT_FALSE(folder.NewFile(L"copy.exe"));        // no second file of that name
    EXPECT_FALSE(folder.NewFile(L"..\\outside.exe"));  // nothing outside
    held.reset();
    folder.Release();
    RemoveTree(folder.path());
}

TEST(AdminFolder, LockRefusesAFolderWithAnythingPlanted) {
    temp_folder dir;
    for (bool planted : {false, true}) {
        admin_folder folder;
        const std::wstring path = dir / (planted ? L"planted" : L"clean");
        ASSERT_TRUE(folder.Create(path, true));
        unique_handle a = folder.NewFile(L"QUILLON.EXE");
        unique_handle b = folder.NewFile(L"logging.dll");
        if (planted) write_file(path + L"\\VERSION.dll", "planted");
        EXPECT_EQ(folder.Lock({L"quillon.exe", L"LOGGING.DLL"}), !planted);
        EXPECT_FALSE(folder.Lock({L"QUILLON.EXE"}));                                  // one more than named
        EXPECT_FALSE(folder.Lock({L"QUILLON.EXE", L"logging.dll", L"download.dll"}));  // one named is missing
        a.reset();
        b.reset();
        EXPECT_TRUE(folder.Unlock());  // given up: its creator may remove it again
        folder.Release();
        EXPECT_TRUE(RemoveTree(path));
    }
    EXPECT_TRUE(HoldsExactly(dir / L"none", {}));
    EXPECT_FALSE(HoldsExactly(dir / L"none", {L"a"}));
    // The right name as a folder (or a link) is not the file that was written.
    CreateDirectoryW((dir / L"kinds").c_str(), nullptr);
    CreateDirectoryW((dir / L"kinds\\logging.dll").c_str(), nullptr);
    EXPECT_FALSE(HoldsExactly(dir / L"kinds", {L"logging.dll"}));
}

// The path handed on is the one the system resolved through the handle:
// the text may lead through a link that can be turned elsewhere later.
TEST(AdminFolder, NamedAsResolvedThroughItsHandle) {
    temp_folder dir;
    CreateDirectoryW((dir / L"real").c_str(), nullptr);
    if (!make_link(dir / L"temp", dir / L"real")) GTEST_SKIP() << "this platform makes no links";
    admin_folder folder;
    ASSERT_TRUE(folder.Create(dir / L"temp\\QLD1.tmp", true));
    EXPECT_EQ(folder.path(), dir / L"temp\\QLD1.tmp");
    EXPECT_EQ(_wcsicmp(folder.resolved().c_str(), (dir / L"real\\QLD1.tmp").c_str()), 0) << utf8(folder.resolved());
    unique_handle file = folder.NewFile(L"QUILLON.EXE");
    ASSERT_TRUE(file);
    EXPECT_TRUE(folder.Lock({L"QUILLON.EXE"}));
    file.reset();
    EXPECT_TRUE(folder.Unlock());
    folder.Release();
    remove_link(dir / L"temp");
    EXPECT_TRUE(RemoveTree(dir / L"real\\QLD1.tmp"));
}

TEST(ResolvedPath, InsideByTheResolvedText) {
    struct {
        const wchar_t *folder, *path;
        bool inside;
    } cases[] = {
        {L"C:\\Program Files\\Linora", L"C:\\Program Files\\Linora\\data", true},
        {L"C:\\Program Files\\Linora\\", L"c:\\program files\\linora\\DATA\\x", true},
        {L"C:\\Program Files\\Linora", L"C:\\Program Files\\Linora", false},  // the folder itself
        {L"C:\\Program Files\\Linora", L"C:\\Program Files\\Linora2\\data", false},
        {L"C:\\Program Files\\Linora", L"C:\\Windows\\System32", false},
        {L"", L"C:\\x", false},
    };
    for (const auto &c : cases) EXPECT_EQ(ResolvedInside(c.folder, c.path), c.inside) << utf8(c.path);
    EXPECT_EQ(PlainPath(L"\\\\?\\C:\\x"), L"C:\\x");
    EXPECT_EQ(PlainPath(L"\\\\?\\UNC\\server\\share\\x"), L"\\\\server\\share\\x");
    EXPECT_EQ(PlainPath(L"C:\\x"), L"C:\\x");
}

TEST(ResolvedPath, TheCheckedFolderIsHeldInPlace) {
    temp_folder dir;
    const std::wstring dest = dir / L"dest";
    CreateDirectoryW(dest.c_str(), nullptr);
    CreateDirectoryW((dest + L"\\sub").c_str(), nullptr);
    struct {
        const wchar_t *target, *held;
    } cases[] = {
        {L"\\file.dat", L""},                  // the destination itself
        {L"\\sub\\file.dat", L"\\sub"},
        {L"\\sub\\new\\newer\\file.dat", L"\\sub"},  // folders the operations will make
    };
    for (const auto &c : cases) {
        nearest_folder found = HoldNearestFolder(dest, dest + c.target);
        ASSERT_TRUE(found.held) << utf8(c.target);
        EXPECT_EQ(found.folder, dest + c.held);
        // It does not move while it is held (on Windows, nor do the folders above it).
        EXPECT_FALSE(MoveFileW((dest + c.held).c_str(), (dir / L"moved").c_str())) << utf8(c.target);
        found.held.reset();
        ASSERT_TRUE(MoveFileW((dest + c.held).c_str(), (dir / L"moved").c_str())) << utf8(c.target);
        ASSERT_TRUE(MoveFileW((dir / L"moved").c_str(), (dest + c.held).c_str()));
    }
    EXPECT_FALSE(HoldNearestFolder(dir / L"missing", dir / L"missing\\file.dat").held);
    CreateDirectoryW((dir / L"outside").c_str(), nullptr);
    if (make_link(dest + L"\\linked", dir / L"outside")) {
        nearest_folder found = HoldNearestFolder(dest, dest + L"\\linked\\file.dat");
        EXPECT_FALSE(found.held);
        EXPECT_EQ(found.folder, dest + L"\\linked");
        EXPECT_TRUE(ResolvedInside(dir.path(), found.resolved)) << utf8(found.resolved);
        EXPECT_FALSE(ResolvedInside(found.destination, found.resolved)) << utf8(found.resolved);
        remove_link(dest + L"\\linked");
        // A link that leads elsewhere inside the destination: it could be turned while its target is held.
        ASSERT_TRUE(make_link(dest + L"\\inner", dest + L"\\sub"));
        EXPECT_FALSE(HoldNearestFolder(dest, dest + L"\\inner\\file.dat").held);
        remove_link(dest + L"\\inner");
    }
    // Spelt with ".." and in another case, or the destination with a trailing backslash: still the folder named.
    EXPECT_TRUE(HoldNearestFolder(dest, dest + L"\\SUB\\..\\sub\\file.dat").held);
    EXPECT_TRUE(HoldNearestFolder(dest + L"\\", dest + L"\\file.dat").held);
}

TEST(ResolvedPath, SameEntryHoweverSpelt) {
    temp_folder dir;
    write_file(dir / L"a.txt", "a");
    write_file(dir / L"b.txt", "a");
    ASSERT_TRUE(CreateHardLinkW((dir / L"second.txt").c_str(), (dir / L"a.txt").c_str(), nullptr));
    CreateDirectoryW((dir / L"sub").c_str(), nullptr);
    struct {
        std::wstring a, b;
        bool same;
    } cases[] = {
        {dir / L"a.txt", dir / L"sub\\..\\A.TXT", true},
        {dir / L"a.txt", dir / L"second.txt", true},  // another name of the same file
        {dir / L"sub", dir / L"sub\\", true},
        {dir / L"a.txt", dir / L"b.txt", false},      // the same content is not the same file
        {dir / L"a.txt", dir / L"missing.txt", false},
        {dir / L"a.txt", L"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(SameEntry(c.a, c.b), c.same) << utf8(c.a) << " " << utf8(c.b);
}

TEST(ResolvedPath, AppendsOnlyToAPlainFile) {
    temp_folder dir;
    const std::wstring log = dir / L"plain.log";
    {
        unique_handle h = OpenForAppend(log);  // made when missing
        ASSERT_TRUE(h);
        DWORD written = 0;
        WriteFile(h.get(), "a", 1, &written, nullptr);
    }
    EXPECT_TRUE(OpenForAppend(log));
    EXPECT_EQ(read_file(log), "a");
    // A second name of a file elsewhere: appending would change that file.
    write_file(dir / L"elsewhere.ini", "keep");
    ASSERT_TRUE(CreateHardLinkW((dir / L"linked.log").c_str(), (dir / L"elsewhere.ini").c_str(), nullptr));
    EXPECT_FALSE(OpenForAppend(dir / L"linked.log"));
    // The log's folder made a link to another folder.
    CreateDirectoryW((dir / L"other").c_str(), nullptr);
    if (make_link(dir / L"temp", dir / L"other")) {
        EXPECT_FALSE(OpenForAppend(dir / L"temp\\Brevant.log"));
        EXPECT_FALSE(file_exists(dir / L"other\\Brevant.log"));  // not even made there
        remove_link(dir / L"temp");
    }
    EXPECT_FALSE(OpenForAppend(dir.path()));  // a folder
    EXPECT_EQ(read_file(dir / L"elsewhere.ini"), "keep");
}

}  // namespace
