/*
 * Implements the Linux clock. Intervals come from the monotonic steady clock. Wall time and
 * Windows-style file times become LocalTime through localtime_r in the machine's time zone.
 * Sleeping, yielding and condition waits use the standard thread library.
 */
#include "platform/linux/LinuxClock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace platform {
namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpochSeconds = 11644473600LL;

// tm counts years from 1900 and months from 0, so both are shifted; ms passes through unchanged.
LocalTime FromTm(const struct tm& t, int ms) {
    return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms};
}

}  // namespace

// Truncates, so 1999 microseconds read as 1 ms.
uint64_t LinuxClock::TickMs() { return TickUs() / 1000; }

uint64_t LinuxClock::TickUs() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

LocalTime LinuxClock::Now() {
    auto now = std::chrono::system_clock::now();
    time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the current second, which to_time_t drops.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    struct tm t {};
    localtime_r(&seconds, &t);
    return FromTm(t, static_cast<int>(ms));
}

bool LinuxClock::FileTimeToLocal(uint64_t fileTime, LocalTime& out) {
    // fileTime counts 100-nanosecond units from the epoch above: 116444736000000000 gives seconds
    // 0, the Unix epoch, and ms 0.
    int64_t seconds = static_cast<int64_t>(fileTime / 10000000ULL) - kFileTimeEpochSeconds;
    int ms = static_cast<int>((fileTime / 10000ULL) % 1000);
    time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    if (localtime_r(&t, &parts) == nullptr) return false;
    out = FromTm(parts, ms);
    return true;
}

void LinuxClock::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void LinuxClock::Spin() { std::this_thread::yield(); }

bool LinuxClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                         const std::function<bool()>& ready) {
    return WaitOnCondition(lock, cv, ms, ready);
}

}  // namespace platform
