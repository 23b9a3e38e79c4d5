/*
 * Take collects arrival and removal flags and pushes the due time past the newest change, and
 * TakeDue hands the flags out once that time passes. The atomic ignore deadline, which another
 * thread may set, drops notifications until it lapses.
 */
#include "core/DeviceChangeDebounce.h"

namespace kvi {

bool DeviceChangeDebounce::Ignored(uint64_t nowMs) {
    uint64_t until = m_ignoreUntil;
    if (until == 0) return false;
    if (nowMs < until) return true;
    // The period is over; a new one set meanwhile stays.
    m_ignoreUntil.compare_exchange_strong(until, 0);
    return false;
}

bool DeviceChangeDebounce::Take(const platform::DeviceBroadcast& broadcast, uint64_t nowMs) {
    if (Ignored(nowMs)) return false;
    if (broadcast.kind != platform::BroadcastKind::DeviceInterface) return false;
    if (broadcast.event == platform::DeviceEvent::Arrival)
        m_flags |= kArrival;
    else if (broadcast.event == platform::DeviceEvent::RemoveComplete)
        m_flags |= kRemoval;
    else
        return false;
    // Each change restarts the interval: with interval 500, changes at 1000 and 1300 make the
    // report due at 1800, not 1500.
    m_dueAt = nowMs + m_intervalMs;
    return true;
}

int DeviceChangeDebounce::TakeDue(uint64_t nowMs) {
    if (!m_dueAt || nowMs < *m_dueAt) return 0;
    m_dueAt.reset();
    const int flags = m_flags;
    m_flags = 0;
    return flags;
}

}  // namespace kvi
