/*
 * Checks the debouncer that folds device broadcasts into one timed report. Take counts a broadcast
 * at a given time, and DueAt gives the time the report falls due. TakeDue hands over the collected
 * flags once that time is reached and clears them. IgnoreUntil drops what arrives before its time,
 * and CancelTimer stops the pending report without clearing the flags.
 */
#include "core/DeviceChangeDebounce.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/DeviceTree.h"

namespace {

using kvi::DeviceChangeDebounce;
using platform::BroadcastKind;
using platform::DeviceEvent;

// Every broadcast built here carries the hub interface class, so only its event and kind vary
// between cases.
platform::DeviceBroadcast Of(DeviceEvent event, BroadcastKind kind = BroadcastKind::DeviceInterface) {
    platform::DeviceBroadcast b;
    b.event = event;
    b.kind = kind;
    b.interfaceClass = platform::kUsbHubInterface;
    return b;
}

// Each case: notifications at their times (and an ignore period), then the report: its flags and
// the first time it is due.
TEST(DeviceChangeDebounce, OneReportOneIntervalAfterTheLastCountedChange) {
    struct Seen {
        uint64_t atMs;
        platform::DeviceBroadcast broadcast;
    };
    struct Case {
        const char* name;
        uint64_t ignoreUntil;
        std::vector<Seen> seen;
        int flags;
        uint64_t dueMs;
    };
    const auto arrival = Of(DeviceEvent::Arrival), removal = Of(DeviceEvent::RemoveComplete);
    // The due time is the last counted notification plus the 1000 ms interval: in the second case
    // the removal at 600 moves it to 1600, and the flags 2 and 4 add up to 6. With an ignore
    // period of 800, the arrival at 0 and the removal at 500 are dropped and only the removal at
    // 800 counts: flags 4, due at 1800.
    const Case cases[] = {
        {"arrival", 0, {{0, arrival}}, 2, 1000},
        {"arrival, removal 600 ms later", 0, {{0, arrival}, {600, removal}}, 6, 1600},
        {"removals only", 0, {{10, removal}, {20, removal}}, 4, 1020},
        {"volume, port and other events count for nothing", 0,
         {{0, arrival}, {500, Of(DeviceEvent::Arrival, BroadcastKind::Volume)},
          {600, Of(DeviceEvent::RemoveComplete, BroadcastKind::Port)}, {700, Of(DeviceEvent::Other)}},
         2, 1000},
        {"dropped within the ignore period", 800, {{0, arrival}, {500, removal}, {800, removal}}, 4, 1800},
        {"everything dropped", DeviceChangeDebounce::kIgnoreAll, {{0, arrival}, {5000, removal}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceChangeDebounce d(1000);
        d.IgnoreUntil(c.ignoreUntil);
        for (const Seen& s : c.seen) d.Take(s.broadcast, s.atMs);
        if (c.flags == 0) {
            EXPECT_FALSE(d.DueAt().has_value());
            continue;
        }
        EXPECT_EQ(d.DueAt(), c.dueMs);
        EXPECT_EQ(d.TakeDue(c.dueMs - 1), 0) << "not before it is due";
        EXPECT_EQ(d.TakeDue(c.dueMs), c.flags);
        EXPECT_EQ(d.TakeDue(c.dueMs + 5000), 0) << "reported once";
    }
}

TEST(DeviceChangeDebounce, APassedIgnorePeriodEndsAndALaterOneStands) {
    DeviceChangeDebounce d(1000);
    d.IgnoreUntil(100);
    EXPECT_FALSE(d.Take(Of(DeviceEvent::Arrival), 99));
    // A notification exactly at the end of the ignore period counts and ends the period, so
    // IgnoredUntil reads 0 afterwards.
    EXPECT_TRUE(d.Take(Of(DeviceEvent::Arrival), 100));
    EXPECT_EQ(d.IgnoredUntil(), 0u);
    d.CancelTimer();
    EXPECT_EQ(d.TakeDue(10000), 0) << "no timer, no report";
    EXPECT_TRUE(d.Take(Of(DeviceEvent::RemoveComplete), 10000));
    // The 6 is the arrival's 2, kept through CancelTimer, plus the removal's 4; the removal at
    // 10000 puts the due time at 11000.
    EXPECT_EQ(d.TakeDue(11000), 6) << "the flags stayed for the next report";
}

}  // namespace
