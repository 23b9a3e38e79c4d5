#include "core/SleepHelpers.h"

#include "platform/Clock.h"
#include "platform/Host.h"

// Never wraps into a short sleep, nor into the no-limit value.
void SleepSeconds(uint32_t seconds) {
    const uint64_t ms = uint64_t{seconds} * 1000u;
    platform::Clock().Sleep(ms < platform::kInfinite ? static_cast<uint32_t>(ms) : platform::kInfinite - 1);
}
void SleepMilliseconds(uint32_t ms) { platform::Clock().Sleep(ms); }
void SleepMicroseconds(uint32_t us) { platform::Clock().Sleep(us / 1000u + 1u); }
