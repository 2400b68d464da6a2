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

#define LINORA_SETTINGS_LOCK_NAME L"Local\\LinoraSettingsWriter"
#define LINORA_SETTINGS_LOCK_WAIT_MS 10000

/* The lock, held: give it back with SettingsLockRelease. NULL when it could
   not be had in time; GetLastError then tells why (WAIT_TIMEOUT for the wait). */
static inline HANDLE SettingsLockTake(void) {
    HANDLE mutex = CreateMutexW(NULL, FALSE, LINORA_SETTINGS_LOCK_NAME);
    if (!mutex) return NULL;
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
