/*
 * Declares the IClock backed by the Linux machine's steady and system clocks, with thread
 * sleeping, yielding and condition waits.
 */
#pragma once
#include "platform/Clock.h"

namespace platform {

// Real time of the Linux machine.
class LinuxClock : public IClock {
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
