#pragma once
// Virtual time: a sleep advances the clock instead of waiting, so the seconds of waiting that the
// protocol asks for cost nothing in a test, while the modelled duration stays readable.
// Things that happen at a later virtual time (a device back on the bus, a test's next step) are
// put on the clock's timeline: whichever thread moves the clock past their time runs them then,
// in order, with the clock showing their time.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/Clock.h"

namespace sim {

class VirtualClock : public platform::IClock {
public:
    // `start` is the local time at tick 0.
    explicit VirtualClock(platform::LocalTime start = {2026, 1, 1, 8, 0, 0, 0});

    uint64_t TickMs() override;
    uint64_t TickUs() override;
    platform::LocalTime Now() override;
    bool FileTimeToLocal(uint64_t fileTime, platform::LocalTime& out) override;
    void Sleep(uint32_t ms) override;
    void Spin() override;
    // A wait that is not satisfied at once is given up to the real grace for another thread to
    // satisfy it; then the virtual clock advances by the whole time-out and the wait times out.
    // With the default grace of 0 a timed wait never blocks for real. Timeline actions that fall
    // within the wait run first (without `lock` held); one that satisfies the wait ends it at its
    // time.
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                 const std::function<bool()>& ready) override;

    void Advance(uint64_t ms) { MoveBy(ms * 1000, false); }
    // Time that passes inside a device while its caller may hold the device's locks: the timeline
    // waits for the next move of the clock (a sleep, a wait, Advance).
    void AdvanceDeviceTime(uint64_t ms) { Pass(ms * 1000, false); }
    // Runs `action` when the clock reaches `tickMs` (at the next move of the clock when that time
    // has passed already). Actions of the same time run in the order they were put.
    void At(uint64_t tickMs, std::function<void()> action);
    size_t PendingActions() const;
    // While a thread holds the clock (a device announcing a burst of changes that all happen at
    // one time), the timed waits of other threads do not move it on.
    void Hold();
    void Release();
    void SetRealGraceMs(uint32_t ms) { m_realGraceMs = ms; }
    // Called on a thread as it begins a wait without time limit that is not satisfied at once,
    // before it waits (for a test that must know when one thread has come to wait for another);
    // empty: none.
    void OnWaitWithoutLimit(std::function<void()> hook);
    // Local time zone of the virtual host, minutes east of UTC (used for file times).
    void SetUtcOffsetMinutes(int minutes) { m_utcOffsetMinutes = minutes; }
    // Sum of all virtual sleeps and timed-out waits.
    uint64_t SleptMs() const { return m_sleptUs / 1000; }

    // One pause of a busy-wait loop advances this many microseconds (without running the timeline).
    static constexpr uint32_t kSpinUs = 100;

private:
    // Moves the clock on by `us`, running the timeline's actions due on the way; `slept` counts
    // the time as waited.
    void MoveBy(uint64_t us, bool slept);
    enum class Step { Action, Held, Done };
    // The next step of moving the clock on by `us`: the first action due within it (the clock
    // moved to its time, `us` less that time), or the whole move done. A timed wait (`waiting`)
    // does not move a clock that another thread holds.
    Step Next(uint64_t& us, bool slept, bool waiting, std::function<void()>& action);
    std::function<void()> WaitWithoutLimitHook() const;
    // Held by another thread than the caller (with the timeline's lock held).
    bool HeldByOther() const;
    void Pass(uint64_t us, bool slept);
    static platform::LocalTime FromSeconds(int64_t secondsSince1970, int ms);
    int64_t StartSeconds() const;

    platform::LocalTime m_start;
    std::atomic<uint64_t> m_us{0};
    std::atomic<uint64_t> m_sleptUs{0};
    std::atomic<uint32_t> m_realGraceMs{0};
    std::atomic<int> m_utcOffsetMinutes{0};
    mutable std::mutex m_timelineLock;
    std::condition_variable m_released;
    std::map<std::thread::id, int> m_holds;
    std::multimap<uint64_t, std::function<void()>> m_timeline;  // by microsecond
    std::function<void()> m_waitWithoutLimit;
};

// Holds the installed clock for one scope when it is the virtual one.
class ClockHold {
public:
    ClockHold();
    ~ClockHold();
    ClockHold(const ClockHold&) = delete;
    ClockHold& operator=(const ClockHold&) = delete;

private:
    VirtualClock* m_clock;
};

// Runs `action` when the device time reaches `tickMs`, on the virtual clock's timeline; another
// clock has no timeline, and the action is dropped.
void AtDeviceTime(uint64_t tickMs, std::function<void()> action);

// Time that a modelled device spends (a transfer on the bus): the virtual clock advances without
// counting it as a sleep of the host; a real clock is slept on.
void PassDeviceTime(uint32_t ms);

}  // namespace sim
