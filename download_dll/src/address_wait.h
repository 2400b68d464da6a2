// Sleeping until a counter changes. Waiting on the counter's own address
// takes no kernel object: under Wine an event costs a round trip to the
// server on each side of every received block. Windows 7 has no such wait;
// there an auto-reset event of the waiter's does it.
#pragma once

#include <windows.h>

#include <atomic>

namespace dl {

static_assert(sizeof(std::atomic<unsigned>) == sizeof(unsigned), "the wait compares the counter as a plain value");

// False where the platform lacks WaitOnAddress: then waits need an event.
bool address_wait_available();

// Returns true once `value` differs from `seen`, false when `slice_ms`
// passed first. `fallback` is the waiter's event (null with address waits).
bool wait_while_equal(std::atomic<unsigned> &value, unsigned seen, DWORD slice_ms, HANDLE fallback);

// Wakes the one thread waiting on `value` (or its event).
void wake_waiter(std::atomic<unsigned> &value, HANDLE fallback);

}  // namespace dl
