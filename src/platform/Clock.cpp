/*
 * Real condition-variable waits for the system clocks, unbounded when ms is kInfinite.
 */
#include "platform/Clock.h"

#include <chrono>

namespace platform {

bool WaitOnCondition(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                     const std::function<bool()>& ready) {
    if (ms == kInfinite) {
        // The unbounded wait returns only once ready() holds, so true.
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
}

}  // namespace platform
