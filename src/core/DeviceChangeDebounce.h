#pragma once
// The device-change listener's bookkeeping: which changes were seen since the last report, when
// their report is due (one interval after the last of them), and until when notifications are
// dropped. It keeps no clock of its own: every call says what time it is.
#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/DeviceNotifications.h"

namespace kvi {

class DeviceChangeDebounce {
public:
    static constexpr int kArrival = 2;
    static constexpr int kRemoval = 4;
    // Drops every notification until the period is set again.
    static constexpr uint64_t kIgnoreAll = ~uint64_t{0};

    explicit DeviceChangeDebounce(uint32_t intervalMs) : m_intervalMs(intervalMs) {}

    // Takes one notification seen at `nowMs`. One within the ignore period is dropped; once the
    // period has passed it ends. A device interface's arrival or removal adds its flag and
    // (re)starts the interval: true then. Anything else changes nothing.
    bool Take(const platform::DeviceBroadcast& broadcast, uint64_t nowMs);
    // The time the report of the changes seen is due; none when nothing waits.
    std::optional<uint64_t> DueAt() const { return m_dueAt; }
    // The flags to report at `nowMs` (the interval has run out since the last change), cleared
    // with their due time; 0 when no report is due.
    int TakeDue(uint64_t nowMs);
    // Forgets the due time; the flags stay for the next report.
    void CancelTimer() { m_dueAt.reset(); }

    uint32_t Interval() const { return m_intervalMs; }
    void SetInterval(uint32_t ms) { m_intervalMs = ms; }
    // Notifications before `tickMs` are dropped (0: none; kIgnoreAll: every one). Safe from any
    // thread.
    void IgnoreUntil(uint64_t tickMs) { m_ignoreUntil = tickMs; }
    uint64_t IgnoredUntil() const { return m_ignoreUntil; }

private:
    bool Ignored(uint64_t nowMs);

    uint32_t m_intervalMs;
    int m_flags = 0;
    std::optional<uint64_t> m_dueAt;
    std::atomic<uint64_t> m_ignoreUntil{0};
};

}  // namespace kvi
