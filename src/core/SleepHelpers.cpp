#include "core/SleepHelpers.h"

#include "platform/Clock.h"
#include "platform/Host.h"

void SleepSeconds(uint32_t seconds) { platform::Clock().Sleep(seconds * 1000u); }
void SleepMilliseconds(uint32_t ms) { platform::Clock().Sleep(ms); }
void SleepMicroseconds(uint32_t us) { platform::Clock().Sleep(us / 1000u + 1u); }
