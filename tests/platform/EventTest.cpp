/*
 * Tests platform::Event and platform::Thread against a virtual clock that a ScopedHost installs
 * for each test. A timed wait that expires moves virtual time forward instead of sleeping, so a
 * 20000 ms timeout costs no real time. The tests cover auto-reset events clearing after one
 * successful wait, manual-reset events staying set until Reset, and WaitAny reporting the lowest
 * set index. They also cover threads that are started once, joined, released while still running,
 * or refused by the platform. A real grace period lets another thread satisfy a timed wait.
 */
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

#include "platform/Host.h"
#include "platform/Thread.h"
#include "sim/host/VirtualClock.h"

namespace {

class EventTest : public ::testing::Test {
protected:
    // Declared before host, so the clock already exists when the host initializer takes its
    // address.
    sim::VirtualClock clock;
    platform::ScopedHost host{[this] {
        platform::Host h;
        h.clock = &clock;
        return h;
    }()};
};

TEST_F(EventTest, AutoResetEventWakesOneWaitThenClears) {
    // The first argument selects manual reset and the second the initial state. This event is
    // auto-reset and starts set, so one wait consumes it and the next wait times out.
    platform::Event e(false, true);
    EXPECT_EQ(e.Wait(0), platform::WaitResult::Signaled);
    EXPECT_FALSE(e.IsSet());
    EXPECT_EQ(e.Wait(500), platform::WaitResult::Timeout);
}

TEST_F(EventTest, ManualResetEventStaysSetUntilReset) {
    platform::Event e(true, false);
    e.Set();
    EXPECT_EQ(e.Wait(0), platform::WaitResult::Signaled);
    EXPECT_EQ(e.Wait(0), platform::WaitResult::Signaled);
    e.Reset();
    EXPECT_EQ(e.Wait(10), platform::WaitResult::Timeout);
}

TEST_F(EventTest, TimedOutWaitAdvancesVirtualTimeOnly) {
    platform::Event e(false, false);
    const uint64_t before = clock.TickMs();
    EXPECT_EQ(e.Wait(20000), platform::WaitResult::Timeout);
    // The expired wait advances the virtual clock by exactly its timeout.
    EXPECT_EQ(clock.TickMs() - before, 20000u);
}

TEST_F(EventTest, WaitAnyReportsLowestSetIndexAndConsumesOnlyIt) {
    platform::Event start(false, false), quit(true, false);
    start.Set();
    quit.Set();
    // Both events are set. Index 0 wins, and only the auto-reset start is cleared, so the manual
    // quit still answers the second call.
    EXPECT_EQ(platform::Event::WaitAny({&start, &quit}, platform::kInfinite), 0);
    EXPECT_FALSE(start.IsSet());
    EXPECT_TRUE(quit.IsSet());
    EXPECT_EQ(platform::Event::WaitAny({&start, &quit}, platform::kInfinite), 1);
    quit.Reset();
    // When nothing is set, the timed WaitAny returns -1.
    EXPECT_EQ(platform::Event::WaitAny({&start, &quit}, 100), -1);
}

TEST_F(EventTest, AnotherThreadSatisfiesAnInfiniteWait) {
    platform::Event go(false, false), done(false, false);
    platform::Thread t;
    ASSERT_TRUE(t.Start([&]() -> unsigned {
        go.Wait(platform::kInfinite);
        done.Set();
        return 7;
    }));
    EXPECT_FALSE(t.Start([]() -> unsigned { return 0; }));  // one thread per object
    go.Set();
    EXPECT_EQ(done.Wait(platform::kInfinite), platform::WaitResult::Signaled);
    EXPECT_TRUE(t.Join(platform::kInfinite));
    // Join returns the thread function's value as the exit code.
    EXPECT_EQ(t.ExitCode(), 7u);
    EXPECT_FALSE(t.Running());
}

TEST_F(EventTest, AThreadReleasedAfterATimedOutJoinEndsSafely) {
    platform::Event go(true, false), finishing(true, false);
    {
        platform::Thread t;
        ASSERT_TRUE(t.Start([&]() -> unsigned {
            go.Wait(platform::kInfinite);
            finishing.Set();
            return 3;
        }));
        EXPECT_FALSE(t.Join(10));  // virtual time: the join gives up at once
    }  // released while its thread still runs
    go.Set();
    // Only the thread's own Set can end this wait, which proves the released thread kept running.
    EXPECT_EQ(finishing.Wait(platform::kInfinite), platform::WaitResult::Signaled);
    // Let the thread report its end; it must write into state of its own, never the released object.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(EventTest, AThreadThePlatformCannotCreateIsAFalseStart) {
    // No platform gives a thread a stack of half its address space: the start fails and says so.
    platform::Thread t(std::numeric_limits<size_t>::max() / 2);
    bool ran = false;
    EXPECT_FALSE(t.Start([&]() -> unsigned {
        ran = true;
        return 0;
    }));
    EXPECT_FALSE(t.Running());
    // A thread that never started leaves nothing to wait for, so Join succeeds at once.
    EXPECT_TRUE(t.Join(platform::kInfinite)) << "nothing to wait for";
    EXPECT_FALSE(ran);
}

TEST_F(EventTest, RealGraceLetsAnotherThreadSatisfyATimedWait) {
    // With a real grace set, the 1000 ms wait is satisfied by the other thread's Set instead of
    // timing out at once in virtual time.
    clock.SetRealGraceMs(10000);
    platform::Event e(false, false);
    platform::Thread t;
    ASSERT_TRUE(t.Start([&]() -> unsigned {
        e.Set();
        return 0;
    }));
    EXPECT_EQ(e.Wait(1000), platform::WaitResult::Signaled);
    EXPECT_TRUE(t.Join(platform::kInfinite));
}

}  // namespace
