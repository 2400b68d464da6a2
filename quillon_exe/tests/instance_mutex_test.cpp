// The single-instance mutex: who made an existing one decides.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include "instance_mutex.h"

namespace {

TEST(InstanceMutex, AnotherRunOrSomeoneElsesObject) {
    const mutex_owner A = mutex_owner::administrators, X = mutex_owner::someone_else, U = mutex_owner::unknown;
    const instance_verdict first = instance_verdict::first, running = instance_verdict::running,
                           foreign = instance_verdict::foreign;
    struct {
        bool handle, existed;
        DWORD error;
        mutex_owner owner;
        bool administrator;
        instance_verdict want;
    } cases[] = {
        {true, false, 0, A, true, first},
        {true, false, 0, X, false, first},                      // a check run without rights makes it
        {true, true, ERROR_ALREADY_EXISTS, A, true, running},    // another run of ours
        {true, true, ERROR_ALREADY_EXISTS, A, false, running},
        {true, true, ERROR_ALREADY_EXISTS, U, true, running},    // owner not readable: as before
        {true, true, ERROR_ALREADY_EXISTS, X, true, foreign},    // a user's object under our name
        {true, true, ERROR_ALREADY_EXISTS, X, false, foreign},
        {false, false, ERROR_ACCESS_DENIED, U, true, foreign},   // shuts administrators out: not ours
        {false, false, ERROR_ACCESS_DENIED, U, false, running},  // ours shuts a check run without rights out
        {false, false, ERROR_INVALID_HANDLE, U, true, running},  // another kind of object of that name
        {false, false, ERROR_NOT_ENOUGH_MEMORY, U, true, running},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JudgeInstanceMutex(c.handle, c.existed, c.error, c.owner, c.administrator), c.want)
            << c.handle << c.existed << " " << c.error << " " << static_cast<int>(c.owner) << c.administrator;
}

TEST(InstanceMutex, OwnerReadBack) {
    struct {
        const wchar_t *sddl;
        mutex_owner want;
    } cases[] = {
        {kInstanceMutexAccess, mutex_owner::administrators},
        {L"O:SYD:(A;;GA;;;WD)", mutex_owner::administrators},
        {L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)", mutex_owner::someone_else},
        {L"O:BUD:(A;;GA;;;WD)", mutex_owner::someone_else},
    };
    for (const auto &c : cases) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &sd, nullptr));
        SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
        HANDLE mutex = CreateMutexW(&attributes, FALSE, nullptr);
        LocalFree(sd);
        ASSERT_NE(mutex, nullptr);
        EXPECT_EQ(OwnerOfMutex(mutex), c.want) << testing::PrintToString(std::wstring(c.sddl));
        CloseHandle(mutex);
    }
}

}  // namespace
