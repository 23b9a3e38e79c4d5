/*
 * Spins on the platform clock's microsecond tick for millisecond waits, and draws a one-line
 * progress bar that overwrites itself through the leading carriage return. The fraction is clamped
 * before both the percent and the bar length are derived from it.
 */
#include "core/ConsoleProgress.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Host.h"

namespace {

constexpr uint64_t kOneMsUs = 1000;

double ClampFraction(double fraction) {
    if (!(fraction > 0.0)) return 0.0;  // also NaN
    return fraction < 1.0 ? fraction : 1.0;
}

}  // namespace

void BusyWaitOneMs() {
    platform::IClock& clock = platform::Clock();
    const uint64_t start = clock.TickUs();
    while (clock.TickUs() - start < kOneMsUs) clock.Spin();
}

void BusyWaitMs(int count) {
    for (int i = 0; i < count; ++i) BusyWaitOneMs();
}

void PrintProgressBar(double fraction) {
    fraction = ClampFraction(fraction);
    // Both values truncate: a fraction of 0.505 gives percent 50 and a bar of 30 of the 60 cells.
    const int percent = static_cast<int>(fraction * 100);
    const int bar = static_cast<int>(fraction * kProgressBarWidth);
    char head[16];
    std::snprintf(head, sizeof head, "\r%3d%% [", percent);
    std::string line = head;
    line.append(static_cast<size_t>(bar), '|');
    line.append(static_cast<size_t>(kProgressBarWidth - bar), ' ');
    line += ']';
    platform::Console().Write(line);
    platform::Console().Flush();
}
