#include "instance_mutex.h"

#include <aclapi.h>

// MUTEX_ALL_ACCESS for SYSTEM and Administrators, nothing for anyone else.
const wchar_t kInstanceMutexAccess[] = L"O:BAD:P(A;;0x1f0001;;;SY)(A;;0x1f0001;;;BA)";
const wchar_t kInstanceMutexAccessNoOwner[] = L"D:P(A;;0x1f0001;;;SY)(A;;0x1f0001;;;BA)";

mutex_owner OwnerOfMutex(HANDLE mutex) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
        ERROR_SUCCESS)
        return mutex_owner::unknown;
    mutex_owner out = mutex_owner::unknown;  // Wine gives objects made without a descriptor no owner
    if (owner && IsValidSid(owner))
        out = IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid)
                  ? mutex_owner::administrators
                  : mutex_owner::someone_else;
    LocalFree(sd);
    return out;
}

instance_verdict JudgeInstanceMutex(bool handle, bool existed, DWORD error, mutex_owner owner, bool administrator) {
    if (handle && !existed) return instance_verdict::first;
    if (handle) return owner == mutex_owner::someone_else ? instance_verdict::foreign : instance_verdict::running;
    // Ours always lets administrators in: one that shuts them out was made by someone else.
    if (administrator && error == ERROR_ACCESS_DENIED) return instance_verdict::foreign;
    return instance_verdict::running;
}
