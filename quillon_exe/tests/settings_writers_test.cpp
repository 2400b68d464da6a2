// The client and the installer writing one settings file at the same time:
// each replaces the file whole, and neither may lose the other's change.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include <string>

#include "settings_lock.h"
#include "test_support.h"

namespace {

using namespace testing_support;

TEST(SettingsWriters, ClientAndInstallerAtOnceLoseNoWrite) {
    temp_folder product;
    const std::wstring ini = product / L"VESTRA.INI";
    write_file(ini, "[MAIN]\r\nINSTALLED=P0\r\n[QUILLON]\r\nPROXY_TYPE=1\r\n");
    const int count = 100;  // "INSTALLED" keeps its 1023 characters: 200 names fit
    {
        // Two of each: every one of them goes on while the others write.
        child_process client_a(L"settings_writer.exe", L"client \"" + product.path() + L"\" A " + std::to_wstring(count));
        child_process client_b(L"settings_writer.exe", L"client \"" + product.path() + L"\" B " + std::to_wstring(count));
        child_process installer_c(L"settings_writer.exe", L"installer \"" + product.path() + L"\" C " + std::to_wstring(count));
        child_process installer_d(L"settings_writer.exe", L"installer \"" + product.path() + L"\" D " + std::to_wstring(count));
        for (child_process *p : {&client_a, &client_b, &installer_c, &installer_d}) EXPECT_EQ(p->wait(180000), 0);
    }
    int lost = 0;
    wchar_t value[8192];
    for (const wchar_t *prefix : {L"A", L"B"})
        for (int i = 0; i < count; ++i) {
            const std::wstring key = prefix + std::to_wstring(i);
            lost += GetPrivateProfileIntW(L"QUILLON", key.c_str(), -1, ini.c_str()) == i ? 0 : 1;
        }
    GetPrivateProfileStringW(L"MAIN", L"INSTALLED", L"", value, 8192, ini.c_str());
    const std::wstring installed = L"," + std::wstring(value) + L",";
    for (const wchar_t *prefix : {L"C", L"D"})
        for (int i = 0; i < count; ++i)
            lost += installed.find(L"," + std::wstring(prefix) + std::to_wstring(i) + L",") == std::wstring::npos ? 1 : 0;
    lost += installed.find(L",P0,") == std::wstring::npos ? 1 : 0;
    EXPECT_EQ(lost, 0) << utf8(installed);
    EXPECT_EQ(GetPrivateProfileIntW(L"QUILLON", L"PROXY_TYPE", -1, ini.c_str()), 1);
}

// The installer runs as administrator and the client's background check
// does not; whichever makes the lock first, the other must be able to wait
// on it and give it back. A list the maker's token gives by default leaves
// the unelevated user out of an elevated maker's mutex.
TEST(SettingsWriters, EverySignedInUserMayWaitOnTheLock) {
    HANDLE lock = SettingsLockTake();
    ASSERT_NE(lock, nullptr);
    // The writer's handle may only wait and give back: the list is read through one of its own.
    HANDLE reader = OpenMutexW(READ_CONTROL, FALSE, LINORA_SETTINGS_LOCK_NAME);
    ASSERT_NE(reader, nullptr);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetSecurityInfo(reader, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    bool users_may_wait = false, users_may_more = false;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACE_HEADER *header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void **>(&header)) || header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        auto *ace = reinterpret_cast<ACCESS_ALLOWED_ACE *>(header);
        if (!IsWellKnownSid(&ace->SidStart, WinAuthenticatedUserSid)) continue;
        users_may_wait = (ace->Mask & (SYNCHRONIZE | MUTEX_MODIFY_STATE)) == (SYNCHRONIZE | MUTEX_MODIFY_STATE);
        users_may_more = (ace->Mask & ~static_cast<DWORD>(SYNCHRONIZE | MUTEX_MODIFY_STATE)) != 0;
    }
    LocalFree(sd);
    CloseHandle(reader);
    SettingsLockRelease(lock);
    EXPECT_TRUE(dacl != nullptr);  // no list would let anyone change it
    EXPECT_TRUE(users_may_wait);
    EXPECT_FALSE(users_may_more);
}

}  // namespace
