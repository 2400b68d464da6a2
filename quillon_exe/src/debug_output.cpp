#include "debug_output.h"

#include <windows.h>

#include <atomic>

namespace {

// A monitor started while the client runs sees its lines from at most this
// long after it started.
constexpr unsigned long look_interval_ms = 250;

// Debug-output monitors create this event and wait for it to be set by
// the writer of a line; without one, the platform drops the line. Sending
// a line nobody receives costs about 85 microseconds under Wine (a raised
// exception and several kernel-object lookups): more than a whole received
// block of a transfer, whose every step the client logs.
bool MonitorRunning() {
    for (const wchar_t *name : {L"DBWIN_BUFFER_READY", L"Global\\DBWIN_BUFFER_READY"}) {
        if (HANDLE ready = OpenEventW(SYNCHRONIZE, FALSE, name)) {
            CloseHandle(ready);
            return true;
        }
    }
    return false;
}

std::atomic<unsigned long> last_look{0};
std::atomic<bool> looked{false};
std::atomic<bool> monitor{false};

}  // namespace

bool DebuggerReceives() {
    if (!IsDebuggerPresent()) {
        const unsigned long now = GetTickCount();
        // Unsigned, so the tick count's wrap after 49.7 days does not matter.
        if (!looked.load(std::memory_order_acquire) || now - last_look.load(std::memory_order_relaxed) >= look_interval_ms) {
            // Threads that look at the same moment each look; the answers agree.
            monitor.store(MonitorRunning(), std::memory_order_relaxed);
            last_look.store(now, std::memory_order_relaxed);
            looked.store(true, std::memory_order_release);
        }
        return monitor.load(std::memory_order_relaxed);
    }
    return true;
}
