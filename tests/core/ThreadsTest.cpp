#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "core/Singleton.h"
#include "core/SleepHelpers.h"
#include "core/UCriticalSection.h"
#include "core/UMutex.h"
#include "core/UThread.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/Thread.h"
#include "sim/host/VirtualClock.h"
#include "support/RealTimeBound.h"

namespace {

// True when another thread can enter the section right now.
bool FreeForOthers(UCriticalSection& section) {
    bool entered = false;
    platform::Thread t;
    t.Start([&]() -> unsigned {
        entered = section.TryEnter();
        if (entered) section.Leave();
        return 0;
    });
    t.Join(platform::kInfinite);
    return entered;
}

class Worker : public UTool::UThread {
public:
    std::atomic<int> runs{0};
    std::atomic<bool> sawStop{false};

protected:
    void Run() override {
        ++runs;
        StopEvent().Wait(platform::kInfinite);
        sawStop = true;
    }
};

TEST(UThread, StartsOnceAndStopsThroughItsEvent) {
    Worker w;
    EXPECT_TRUE(w.Stop());  // no thread: true at once
    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(w.Start());  // already running: no second thread
    EXPECT_TRUE(w.Stop());
    EXPECT_TRUE(w.sawStop);
    EXPECT_EQ(w.runs, 1);
    EXPECT_FALSE(w.Running());
    ASSERT_TRUE(w.Start());  // can run again; the stop event was reset
    EXPECT_TRUE(w.Stop());
    EXPECT_EQ(w.runs, 2);
}

// A thread busy elsewhere (here: waiting on a gate) outlives a bounded Stop; the request stands,
// so it ends once free, and only then does Start run a new one.
class Busy : public UTool::UThread {
public:
    platform::Event gate{true, false};
    std::atomic<int> runs{0};

protected:
    void Run() override {
        ++runs;
        gate.Wait(platform::kInfinite);
        StopEvent().Wait(platform::kInfinite);
    }
};

TEST(UThread, ABoundedStopGivesUpAndTheThreadStillEnds) {
    sim::VirtualClock clock;
    platform::Host h;
    h.clock = &clock;
    platform::ScopedHost host(h);
    Busy b;
    ASSERT_TRUE(b.Start());
    EXPECT_FALSE(b.Stop(100));
    EXPECT_EQ(clock.TickMs(), 100u) << "the bound, in virtual time";
    EXPECT_FALSE(b.Start()) << "still ending: no second thread";
    b.gate.Set();
    clock.SetRealGraceMs(10000);
    EXPECT_TRUE(b.Stop(100)) << "the standing request ends it";
    b.gate.Reset();
    ASSERT_TRUE(b.Start());
    b.gate.Set();
    EXPECT_TRUE(b.Stop());
    EXPECT_EQ(b.runs, 2);
}

// Runs `stop` on two threads that start it at the same moment; the number of them that said true.
int StopFromTwoThreads(const std::function<bool()>& stop) {
    platform::Event go(true, false);
    std::atomic<int> said{0};
    auto stopper = [&] {
        go.Wait(platform::kInfinite);
        said += stop() ? 1 : 0;
    };
    std::thread first(stopper), second(stopper);
    go.Set();
    first.join();
    second.join();
    return said;
}

// Two owners stop one running thread at the same moment, round after round (the dialog's worker
// and its destruction both stop the device listener): both see it ended, it ends once, and the
// next start runs a new thread.
TEST(UThread, TwoStoppersAtOnceEndTheThreadOnceAndNeverHang) {
    constexpr int kRounds = 300;
    Worker w;
    testing_support::WithinRealTime(std::chrono::seconds(60), "two stoppers of one thread", [&] {
        for (int round = 0; round < kRounds; ++round) {
            ASSERT_TRUE(w.Start());
            EXPECT_EQ(StopFromTwoThreads([&] { return w.Stop(); }), 2) << round;
            EXPECT_FALSE(w.Running());
        }
    });
    EXPECT_EQ(w.runs, kRounds);
}

TEST(PlatformThread, TwoJoinersAtOnceBothSeeTheEndAndTheThreadIsReleasedOnce) {
    constexpr int kRounds = 300;
    platform::Thread t;
    testing_support::WithinRealTime(std::chrono::seconds(60), "two joiners of one thread", [&] {
        for (int round = 0; round < kRounds; ++round) {
            platform::Event release(true, false);
            ASSERT_TRUE(t.Start([&]() -> unsigned {
                release.Wait(platform::kInfinite);
                return 40 + round % 2;
            }));
            std::thread opener([&] { release.Set(); });
            EXPECT_EQ(StopFromTwoThreads([&] { return t.Join(platform::kInfinite); }), 2) << round;
            opener.join();
            EXPECT_FALSE(t.Running());
            EXPECT_EQ(t.ExitCode(), 40u + round % 2);
        }
    });
}

TEST(UCriticalSectionLock, HoldsOnlyWhileLockedAndLeavesOnce) {
    UCriticalSection section;
    {
        UCriticalSectionLock idle(section, false);
        EXPECT_FALSE(idle.Locked());
        EXPECT_TRUE(FreeForOthers(section));
    }
    {
        UCriticalSectionLock guard(section);
        EXPECT_FALSE(FreeForOthers(section));
        UCriticalSectionLock nested(section);  // re-entrant on the same thread
        nested.Unlock();
        EXPECT_FALSE(FreeForOthers(section));
        guard.Unlock();
        EXPECT_TRUE(FreeForOthers(section));
    }  // destructors after Unlock leave nothing more
    EXPECT_TRUE(FreeForOthers(section));
    section.Enter();  // the section is balanced: one enter, one leave
    EXPECT_FALSE(FreeForOthers(section));
    section.Leave();
}

TEST(UMutex, OnlyTheOwnerReleases) {
    UMutex mutex;
    {
        UMutexLock lock(mutex);
        EXPECT_TRUE(lock.Locked());
        bool released = true;
        platform::Thread t;
        t.Start([&]() -> unsigned {
            released = mutex.Unlock();
            return 0;
        });
        t.Join(platform::kInfinite);
        EXPECT_FALSE(released);
    }
    EXPECT_FALSE(mutex.Unlock());  // the guard released it already
    mutex.Close();
    EXPECT_FALSE(mutex.Lock());
}

TEST(SleepHelpers, SleepThroughTheClock) {
    sim::VirtualClock clock;
    platform::Host h;
    h.clock = &clock;
    platform::ScopedHost host(h);
    SleepSeconds(2);
    EXPECT_EQ(clock.TickMs(), 2000u);
    SleepMilliseconds(250);
    EXPECT_EQ(clock.TickMs(), 2250u);
    SleepMicroseconds(0);
    EXPECT_EQ(clock.TickMs(), 2251u);
    SleepMicroseconds(2500);
    EXPECT_EQ(clock.TickMs(), 2254u);
    SleepSeconds(5000000);  // beyond 32 bits of milliseconds: the longest finite sleep, not a short one
    EXPECT_EQ(clock.TickMs(), 2254u + uint64_t{platform::kInfinite} - 1);
}

class Counted : public Singleton<Counted> {
    friend class Singleton<Counted>;

public:
    static std::atomic<int> created;
    int firstUses = 0;

private:
    Counted() { ++created; }
    void FirstUse() { ++firstUses; }
};
std::atomic<int> Counted::created{0};

TEST(Singleton, CreatedOnceUnderConcurrentFirstUse) {
    Counted::ResetInstance();
    Counted::created = 0;
    std::vector<Counted*> seen(8, nullptr);
    std::vector<std::unique_ptr<platform::Thread>> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.push_back(std::make_unique<platform::Thread>());
        threads.back()->Start([&seen, i]() -> unsigned {
            seen[i] = Counted::GetInstance();
            return 0;
        });
    }
    for (auto& t : threads) t->Join(platform::kInfinite);
    EXPECT_EQ(Counted::created, 1);
    for (Counted* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(seen[0]->firstUses, 1);

    Counted::ResetInstance();
    Counted* fresh = Counted::GetInstance();
    EXPECT_EQ(Counted::created, 2);
    EXPECT_EQ(fresh->firstUses, 1);
}

}  // namespace
