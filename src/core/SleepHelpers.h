#pragma once
// Sleeps through the platform clock.
#include <cstdint>

void SleepSeconds(uint32_t seconds);
void SleepMilliseconds(uint32_t ms);
// Sleeps n / 1000 + 1 ms: never less than one millisecond.
void SleepMicroseconds(uint32_t us);
