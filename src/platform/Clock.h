#pragma once
// The clock: monotonic time, local time, sleeping and timed waits.
// Every sleep and time-out of the system goes through the installed clock, so a virtual
// clock can make the protocol's waits cost nothing in tests.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

struct LocalTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

class IClock {
public:
    virtual ~IClock() = default;
    // Monotonic milliseconds since an arbitrary start.
    virtual uint64_t TickMs() = 0;
    // Monotonic microseconds (the performance counter).
    virtual uint64_t TickUs() = 0;
    virtual LocalTime Now() = 0;
    // Converts a file time (100 ns units since 1601-01-01 UTC) to local time.
    virtual bool FileTimeToLocal(uint64_t fileTime, LocalTime& out) = 0;
    virtual void Sleep(uint32_t ms) = 0;
    // One pause of a busy-wait loop.
    virtual void Spin() = 0;
    // Waits on `cv` (with `lock` held) until `ready()` is true or `ms` elapse (kInfinite: no limit).
    // Returns ready().
    virtual bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                         const std::function<bool()>& ready) = 0;
};

// A real timed wait on a condition variable (kInfinite: no limit), for the system clocks' WaitFor.
bool WaitOnCondition(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                     const std::function<bool()>& ready);

}  // namespace platform
