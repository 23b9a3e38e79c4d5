#pragma once
// Virtual time: a sleep advances the clock instead of waiting, so the seconds of waiting that the
// protocol asks for cost nothing in a test, while the modelled duration stays readable.
#include <atomic>
#include <cstdint>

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
    // With the default grace of 0 a timed wait never blocks for real.
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                 const std::function<bool()>& ready) override;

    void Advance(uint64_t ms) { m_us += ms * 1000; }
    void SetRealGraceMs(uint32_t ms) { m_realGraceMs = ms; }
    // Local time zone of the virtual host, minutes east of UTC (used for file times).
    void SetUtcOffsetMinutes(int minutes) { m_utcOffsetMinutes = minutes; }
    // Sum of all virtual sleeps and timed-out waits.
    uint64_t SleptMs() const { return m_sleptUs / 1000; }

    // One pause of a busy-wait loop advances this many microseconds.
    static constexpr uint32_t kSpinUs = 100;

private:
    static platform::LocalTime FromSeconds(int64_t secondsSince1970, int ms);
    int64_t StartSeconds() const;

    platform::LocalTime m_start;
    std::atomic<uint64_t> m_us{0};
    std::atomic<uint64_t> m_sleptUs{0};
    std::atomic<uint32_t> m_realGraceMs{0};
    std::atomic<int> m_utcOffsetMinutes{0};
};

// Time that a modelled device spends (a transfer on the bus): the virtual clock advances without
// counting it as a sleep of the host; a real clock is slept on.
void PassDeviceTime(uint32_t ms);

}  // namespace sim
