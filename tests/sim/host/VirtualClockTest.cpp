/*
 * Checks the virtual clock: sleeping, spinning and waiting move virtual time instantly, local time
 * follows from a configured start and UTC offset, and actions scheduled on its timeline run in
 * time order when a clock move passes them. The timeline test installs the clock in a scoped host
 * so platform events and device time use it.
 */
#include "sim/host/VirtualClock.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/Event.h"
#include "platform/Host.h"

namespace {

TEST(VirtualClock, SleepAdvancesWithoutWaiting) {
    // Sleeping 3500 ms from 23:59:58.000 crosses into the next year at 00:00:01.500, while TickMs
    // counts from zero whatever the start time.
    sim::VirtualClock clock({2026, 12, 31, 23, 59, 58, 0});
    clock.Sleep(3500);
    EXPECT_EQ(clock.TickMs(), 3500u);
    EXPECT_EQ(clock.SleptMs(), 3500u);
    platform::LocalTime t = clock.Now();
    EXPECT_EQ(t.year, 2027);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 1);
    EXPECT_EQ(t.milliseconds, 500);
}

TEST(VirtualClock, SpinAdvancesTheCounter) {
    sim::VirtualClock clock;
    uint64_t start = clock.TickUs();
    while (clock.TickUs() - start < 1000) clock.Spin();
    EXPECT_EQ(clock.TickUs() - start, 1000u);
}

TEST(VirtualClock, FileTimeToLocalUsesTheConfiguredZone) {
    sim::VirtualClock clock;
    // 2024-02-29 12:34:56 UTC as a file time.
    const uint64_t fileTime = (1709210096ULL + 11644473600ULL) * 10000000ULL;
    platform::LocalTime t;
    ASSERT_TRUE(clock.FileTimeToLocal(fileTime, t));
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.hour, 12);
    EXPECT_EQ(t.minute, 34);
    EXPECT_EQ(t.second, 56);
    // An offset of -90 minutes turns 12:34 into 11:04.
    clock.SetUtcOffsetMinutes(-90);
    ASSERT_TRUE(clock.FileTimeToLocal(fileTime, t));
    EXPECT_EQ(t.hour, 11);
    EXPECT_EQ(t.minute, 4);
}

}  // namespace

namespace {

// Actions on the timeline run in order at their own time, whichever move of the clock passes
// them; a timed wait that an action satisfies ends at that action's time.
TEST(VirtualClockTimeline, ActionsRunAtTheirTimeAndCanEndAWait) {
    sim::VirtualClock clock;
    platform::Host h;
    h.clock = &clock;
    platform::ScopedHost host(h);
    std::vector<std::pair<int, uint64_t>> ran;
    // The two actions at 300 run in the order they were added; Sleep(200) runs only the one at
    // 100, stamped 100 rather than 200.
    clock.At(300, [&] { ran.push_back({2, clock.TickMs()}); });
    clock.At(100, [&] { ran.push_back({1, clock.TickMs()}); });
    clock.At(300, [&] { ran.push_back({3, clock.TickMs()}); });
    clock.Sleep(200);
    EXPECT_EQ(ran, (std::vector<std::pair<int, uint64_t>>{{1, 100}}));
    clock.Advance(1000);
    EXPECT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[2], (std::pair<int, uint64_t>{3, 300}));
    EXPECT_EQ(clock.TickMs(), 1200u);

    platform::Event e(false, false);
    clock.At(1700, [&] { e.Set(); });
    // The wait, bounded at 5000 ms, moves the clock only to 1700, where the action sets the event.
    EXPECT_EQ(e.Wait(5000), platform::WaitResult::Signaled);
    EXPECT_EQ(clock.TickMs(), 1700u) << "the wait ended when the action set the event";
    // Device time moves the clock to 1800 without running the timeline, so the action added for
    // 1750 is already past and runs at the next move, stamped 1800.
    sim::PassDeviceTime(100);
    clock.At(1750, [&] { ran.push_back({4, clock.TickMs()}); });
    EXPECT_EQ(ran.size(), 3u) << "device time moves the clock without running the timeline";
    clock.Sleep(0);
    EXPECT_EQ(ran.back(), (std::pair<int, uint64_t>{4, 1800})) << "a passed action runs at the next move";
    EXPECT_EQ(clock.PendingActions(), 0u);
}

}  // namespace
