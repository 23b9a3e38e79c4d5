#pragma once
#include "platform/Clock.h"

namespace platform {

// The Windows clocks: the tick count, the performance counter, the local time of the system's
// time zone and Sleep. Timed waits on the system's condition variables use the steady clock of
// the toolchain's thread library.
class Win32Clock : public IClock {
public:
    uint64_t TickMs() override;
    uint64_t TickUs() override;
    LocalTime Now() override;
    bool FileTimeToLocal(uint64_t fileTime, LocalTime& out) override;
    void Sleep(uint32_t ms) override;
    void Spin() override;
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                 const std::function<bool()>& ready) override;
};

}  // namespace platform
