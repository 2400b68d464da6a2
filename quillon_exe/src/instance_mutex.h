// The single-instance mutex: made so that only administrators and SYSTEM
// may own it, and judged by who made it, so that a user who creates the
// name first cannot stop every update.
#pragma once

#include <windows.h>

// Access list and owner of the mutex we create, in the platform's
// descriptor language; without the owner part when this process may not
// name the administrators as owner (a check run without administrator rights).
extern const wchar_t kInstanceMutexAccess[];
extern const wchar_t kInstanceMutexAccessNoOwner[];

// Who made an existing mutex.
enum class mutex_owner { unknown, administrators, someone_else };
mutex_owner OwnerOfMutex(HANDLE mutex);

enum class instance_verdict {
    first,     // ours: go on holding it
    running,   // another run of the client holds it: end
    foreign    // someone else's object under our name: not a run of ours, go on
};

// handle: whether CreateMutex gave one; existed: it reported the object as
// already there; error: its error when it gave none; administrator: whether
// this process is one (a real client's mutex always lets administrators in).
instance_verdict JudgeInstanceMutex(bool handle, bool existed, DWORD error, mutex_owner owner, bool administrator);
