// The folder helpers and the elevated restart's copy.
#include <gtest/gtest.h>
#include <windows.h>

#include "admin_folder.h"
#include "quillon_app.h"
#include "test_support.h"

namespace {

using namespace testing_support;

// Switches the process's current folder for its own lifetime and puts back the earlier one when
// destroyed, so relative paths in a test resolve inside its temporary folder.
class current_folder {
public:
    explicit current_folder(const std::wstring &path) {
        GetCurrentDirectoryW(MAX_PATH, previous_);
        SetCurrentDirectoryW(path.c_str());
    }
    ~current_folder() { SetCurrentDirectoryW(previous_); }

private:
    wchar_t previous_[MAX_PATH];
};

// With the current folder set to dir, several of these paths would lead to dir or dir\sub, so the
// kept files surviving shows that no refused path removed anything.
TEST(RemoveDirectoryAll, RefusesEmptyRelativeAndRootPaths) {
    temp_folder dir;
    CreateDirectoryW((dir / L"sub").c_str(), nullptr);
    write_file(dir / L"sub\\keep.txt", "x");
    write_file(dir / L"keep.txt", "x");
    current_folder here(dir.path());
    // leaf is dir's last component, so "..\\" + leaf names dir itself by way of its parent.
    const std::wstring leaf = dir.path().substr(dir.path().find_last_of(L'\\') + 1);
    CQuillonApp app;
    // The list covers empty, relative, drive-relative, root, UNC share and device paths, plus an
    // absolute path whose ".." steps climb past the drive root.
    for (const std::wstring &path :
         {std::wstring(), std::wstring(L"sub"), std::wstring(L".\\sub"), std::wstring(L"."), std::wstring(L"sub\\.."),
          L"..\\" + leaf, std::wstring(L"C:sub"), std::wstring(L"\\"), std::wstring(L"C:\\"), std::wstring(L"C:"),
          dir.path() + L"\\..\\..\\..\\..\\..\\..\\..", std::wstring(L"\\\\server\\share"), std::wstring(L"\\\\?\\C:\\"), std::wstring(L"\\\\.\\C:\\")})
        EXPECT_FALSE(app.RemoveDirectoryAll(path)) << utf8(path);
    EXPECT_TRUE(file_exists(dir / L"keep.txt"));
    EXPECT_TRUE(file_exists(dir / L"sub\\keep.txt"));

    // A full absolute path is accepted, and the folder goes together with the file inside it.
    EXPECT_TRUE(app.RemoveDirectoryAll(dir / L"sub"));
    EXPECT_FALSE(file_exists(dir / L"sub"));
}

// What the elevated restart handed to the shell.
struct shell_start {
    std::wstring verb, file, parameters, folder;
    bool succeed = false;
    int calls = 0;
};
// Global because record_start is handed over as a plain function pointer that carries no context
// of its own.
shell_start recorded;

// Takes the place of the shell start: it counts the call, keeps each string (a null becomes empty)
// and reports success or ERROR_CANCELLED, as recorded.succeed says.
BOOL WINAPI record_start(SHELLEXECUTEINFOW *run) {
    ++recorded.calls;
    recorded.verb = run->lpVerb ? run->lpVerb : L"";
    recorded.file = run->lpFile ? run->lpFile : L"";
    recorded.parameters = run->lpParameters ? run->lpParameters : L"";
    recorded.folder = run->lpDirectory ? run->lpDirectory : L"";
    if (!recorded.succeed) SetLastError(ERROR_CANCELLED);  // the user said no
    return recorded.succeed;
}

TEST(ElevatedRestart, StartsTheCopyInTheClientsFolderAndCleansUpWhenRefused) {
    temp_folder elsewhere;
    current_folder here(elsewhere.path());
    // Drops ModuleFolder's last character so that own can be compared with the folder handed to
    // the shell.
    std::wstring own = ModuleFolder();
    own.pop_back();
    for (bool succeed : {false, true}) {
        // Reset for each round, since recorded outlives the loop.
        recorded = shell_start{};
        recorded.succeed = succeed;
        CQuillonApp app;
        EXPECT_EQ(app.RunElevated(record_start), succeed);
        ASSERT_EQ(recorded.calls, 1);
        EXPECT_EQ(recorded.verb, L"runas");
        EXPECT_EQ(recorded.folder, own);  // not the current folder
        EXPECT_NE(recorded.parameters.find(L"/ERASE"), std::wstring::npos);
        // The copy's folder is lpFile up to its last backslash.
        const std::wstring copy_folder = recorded.file.substr(0, recorded.file.find_last_of(L'\\'));
        EXPECT_NE(copy_folder.find(L"QLD"), std::wstring::npos) << utf8(copy_folder);
        if (succeed) {
            // The copy runs from there and removes it itself.
            EXPECT_TRUE(file_exists(recorded.file));
            EXPECT_TRUE(file_exists(copy_folder + L"\\logging.dll"));
            app.RemoveDirectoryAll(copy_folder);
        } else {
            // After a refusal, RunElevated must already have removed the folder it made.
            EXPECT_FALSE(file_exists(copy_folder)) << utf8(copy_folder);
        }
    }
}

// While the shell starts the copy, its folder holds the copy and its three
// libraries only, and cannot be renamed (and so not replaced).
std::wstring seen_folder;
// Starts as true so that the test fails if try_swap never ran.
bool renamed_while_starting = true, only_ours = false;
BOOL WINAPI try_swap(SHELLEXECUTEINFOW *run) {
    const std::wstring file = run->lpFile;
    seen_folder = file.substr(0, file.find_last_of(L'\\'));
    only_ours = elevated::HoldsExactly(seen_folder, {L"QUILLON.EXE", L"lumet.dll", L"download.dll", L"logging.dll"}) ||
                elevated::HoldsExactly(seen_folder, {L"quillon_process_tests.exe", L"lumet.dll", L"download.dll", L"logging.dll"}) ||
                elevated::HoldsExactly(seen_folder, {L"quillon_logic_tests.exe", L"lumet.dll", L"download.dll", L"logging.dll"});
    // If the folder cannot be renamed while the shell call is under way, it was held open at that
    // point.
    renamed_while_starting = MoveFileW(seen_folder.c_str(), (seen_folder + L"-swapped").c_str()) != FALSE;
    return TRUE;
}

TEST(ElevatedRestart, TheCopysFolderIsHeldUntilTheCopyStarts) {
    CQuillonApp app;
    EXPECT_TRUE(app.RunElevated(try_swap));
    EXPECT_TRUE(only_ours);
    EXPECT_FALSE(renamed_while_starting);
    // Released once started: the running copy's own file keeps it in place then.
    const std::wstring moved = seen_folder + L"-moved";
    // Once RunElevated has returned, the same rename succeeds.
    EXPECT_TRUE(MoveFileW(seen_folder.c_str(), moved.c_str()));
    // Removes the folder under whichever name it now has.
    app.RemoveDirectoryAll(file_exists(moved) ? moved : seen_folder);
    app.RemoveDirectoryAll(seen_folder + L"-swapped");
}

}  // namespace
