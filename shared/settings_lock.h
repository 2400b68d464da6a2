/* One writer at a time for the product's settings file (VESTRA.INI). The
   update client and Brevant.exe each read the file, change a key and replace
   it whole; two at once would lose the change of the first to finish (a lost
   "INSTALLED" offers the package again). Both take this plain named mutex of
   the logon session around that read-change-replace. A writer that cannot
   have it within the wait (a holder that never lets go, a mutex it may not
   open) writes without it rather than not at all: the file is replaced whole
   either way and never damaged. */
#pragma once

#include <windows.h>
#include <sddl.h>

#define LINORA_SETTINGS_LOCK_NAME L"Local\\LinoraSettingsWriter"
#define LINORA_SETTINGS_LOCK_WAIT_MS 10000
/* Brevant runs as administrator, the client's background check does not, and
   either may make the mutex first. Made without a list it would carry its
   maker's default one, which for an elevated maker leaves the same user's
   unelevated programs out: they would write unserialised. So SYSTEM and
   Administrators may do anything with it, and every signed-in user may wait
   on it and give it back, which is all a writer asks for. */
#define LINORA_SETTINGS_LOCK_ACCESS L"D:(A;;0x1f0001;;;SY)(A;;0x1f0001;;;BA)(A;;0x100001;;;AU)"
#define LINORA_SETTINGS_LOCK_RIGHTS (SYNCHRONIZE | MUTEX_MODIFY_STATE)

/* The lock, held: give it back with SettingsLockRelease. NULL when it could
   not be had in time; GetLastError then tells why (WAIT_TIMEOUT for the wait). */
static inline HANDLE SettingsLockTake(void) {
    PSECURITY_DESCRIPTOR sd = NULL;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, NULL, FALSE};
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(LINORA_SETTINGS_LOCK_ACCESS, SDDL_REVISION_1, &sd, NULL))
        attributes.lpSecurityDescriptor = sd;
    HANDLE mutex = CreateMutexExW(&attributes, LINORA_SETTINGS_LOCK_NAME, 0, LINORA_SETTINGS_LOCK_RIGHTS);
    DWORD made = GetLastError();
    if (sd) LocalFree(sd);
    if (!mutex) {
        SetLastError(made);
        return NULL;
    }
    DWORD waited = WaitForSingleObject(mutex, LINORA_SETTINGS_LOCK_WAIT_MS);
    /* Abandoned: its holder died; the file is whole, as every replace is. */
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return mutex;
    DWORD error = waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : GetLastError();
    CloseHandle(mutex);
    SetLastError(error);
    return NULL;
}

static inline void SettingsLockRelease(HANDLE lock) {
    if (!lock) return;
    ReleaseMutex(lock);
    CloseHandle(lock);
}
