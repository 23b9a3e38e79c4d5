/*
 * Checks that the virtual clock advances its counters on Sleep and Spin without real waiting, and
 * that the local times it reports follow its tick count and a settable UTC offset.
 */
#include "sim/VirtualClock.h"

#include <gtest/gtest.h>

namespace {

TEST(VirtualClock, SleepAdvancesWithoutWaiting) {
    sim::VirtualClock clock({2026, 12, 31, 23, 59, 58, 0});
    // Starting at 23:59:58.000, adding 3.5 s lands on 00:00:01.500, so day, month and year all
    // roll over.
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
    // The loop stops at the first reading of at least 1000 µs, so equality here means Spin's steps
    // land exactly on 1000.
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
    // An offset of -90 minutes moves 12:34 back to 11:04.
    clock.SetUtcOffsetMinutes(-90);
    ASSERT_TRUE(clock.FileTimeToLocal(fileTime, t));
    EXPECT_EQ(t.hour, 11);
    EXPECT_EQ(t.minute, 4);
}

}  // namespace
