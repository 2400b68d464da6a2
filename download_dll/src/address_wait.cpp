/*
 * Sleeps until an atomic counter differs from a value the caller saw, using WaitOnAddress and
 * WakeByAddressSingle looked up once from kernelbase.dll, or the caller's event when a fallback
 * handle is given. wait_while_equal rechecks the counter against a deadline, and wake_waiter wakes
 * the waiter. Both sides must pass the same fallback handle.
 */
#include "address_wait.h"

namespace dl {

namespace {

using wait_on_address_call = BOOL(WINAPI *)(volatile VOID *, PVOID, SIZE_T, DWORD);
using wake_by_address_call = VOID(WINAPI *)(PVOID);

struct address_calls {
    wait_on_address_call wait = nullptr;
    wake_by_address_call wake = nullptr;
};

const address_calls &calls() {
    static const address_calls found = [] {
        address_calls c;
        if (HMODULE base = GetModuleHandleW(L"kernelbase.dll")) {
            c.wait = reinterpret_cast<wait_on_address_call>(
                reinterpret_cast<void *>(GetProcAddress(base, "WaitOnAddress")));
            c.wake = reinterpret_cast<wake_by_address_call>(
                reinterpret_cast<void *>(GetProcAddress(base, "WakeByAddressSingle")));
        }
        // With only one of the pair found, both are cleared, so checking the wait pointer alone
        // decides availability.
        if (!c.wait || !c.wake) c = {};
        return c;
    }();
    return found;
}

}  // namespace

bool address_wait_available() { return calls().wait != nullptr; }

bool wait_while_equal(std::atomic<unsigned> &value, unsigned seen, DWORD slice_ms, HANDLE fallback) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (value.load() != seen) return true;
        // Unsigned subtraction survives the tick count wrapping: start 0xFFFFFFF0 and now 0x10
        // give 32 ms.
        const DWORD spent = GetTickCount() - start;
        if (spent >= slice_ms) return false;
        // Both return early when woken, or spuriously (a stale event): the
        // loop looks again.
        if (fallback)
            WaitForSingleObject(fallback, slice_ms - spent);
        else
            calls().wait(&value, &seen, sizeof seen, slice_ms - spent);
    }
}

void wake_waiter(std::atomic<unsigned> &value, HANDLE fallback) {
    if (fallback)
        SetEvent(fallback);
    else
        calls().wake(&value);
}

}  // namespace dl
