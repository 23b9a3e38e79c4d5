// Threads, events and locks on Windows with the system's clock: real waits, real contention.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>

#include "platform/Clock.h"
#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"

namespace {

using namespace platform;

TEST(Win32ThreadsTest, ATimedWaitLastsItsTimeAndAnotherThreadsSetEndsAnEndlessOne) {
    // Auto-reset and unset, as the IsSet check after the signaled wait relies on.
    Event event(false, false);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(event.Wait(200), WaitResult::Timeout);
    // 190 rather than 200 allows for the coarse tick resolution of GetTickCount64.
    EXPECT_GE(GetTickCount64() - start, 190u);

    Thread setter;
    ASSERT_TRUE(setter.Start([&]() -> unsigned {
        // The 50 ms delay makes it likely that the main thread is already blocked in its endless
        // wait when Set arrives.
        Sleep(50);
        event.Set();
        // Returned as the thread's exit code, which ExitCode must report after Join.
        return 5;
    }));
    EXPECT_EQ(event.Wait(kInfinite), WaitResult::Signaled);
    EXPECT_FALSE(event.IsSet()) << "an auto-reset event clears on the satisfied wait";
    EXPECT_TRUE(setter.Join(kInfinite));
    EXPECT_EQ(setter.ExitCode(), 5u);
    EXPECT_NE(setter.Id(), Thread::CurrentId());
}

TEST(Win32ThreadsTest, ACriticalSectionIsReEnteredByItsOwnerAndExcludesOthers) {
    CriticalSection lock;
    lock.Enter();
    // The owner's TryEnter succeeds and raises the entry count to two, so two Leave calls are
    // needed further on.
    ASSERT_TRUE(lock.TryEnter()) << "the owner enters again";
    std::atomic<int> otherGot{-1};
    Thread other;
    ASSERT_TRUE(other.Start([&]() -> unsigned {
        // TryEnter does not block, so a lock held by the main thread gives 0 here and Join cannot
        // hang.
        otherGot = lock.TryEnter() ? 1 : 0;
        return 0;
    }));
    ASSERT_TRUE(other.Join(kInfinite));
    EXPECT_EQ(otherGot, 0);
    lock.Leave();
    lock.Leave();

    // Four threads adding under the lock lose no increment.
    long counter = 0;
    // Four workers of 20000 increments each, which makes the expected total 80000.
    Thread workers[4];
    for (Thread& t : workers) {
        ASSERT_TRUE(t.Start([&]() -> unsigned {
            for (int i = 0; i < 20000; ++i) {
                lock.Enter();
                // counter is a plain long guarded only by the lock, so any lost update shows as a
                // total below 80000.
                ++counter;
                lock.Leave();
            }
            return 0;
        }));
    }
    for (Thread& t : workers) EXPECT_TRUE(t.Join(kInfinite));
    EXPECT_EQ(counter, 80000);
}

TEST(Win32ThreadsTest, AMutexIsReleasedOnlyByItsOwner) {
    Mutex mutex;
    mutex.Lock();
    // Taken twice by the same thread, so it takes two owner unlocks to free it.
    mutex.Lock();
    std::atomic<bool> otherReleased{true};
    Thread other;
    ASSERT_TRUE(other.Start([&]() -> unsigned {
        // Starts as true, so the later check passes only if the non-owner's Unlock really returned
        // false.
        otherReleased = mutex.Unlock();
        return 0;
    }));
    ASSERT_TRUE(other.Join(kInfinite));
    EXPECT_FALSE(otherReleased);
    EXPECT_TRUE(mutex.Unlock());
    // The second owner unlock matches the second Lock. A third has nothing left to release.
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.Unlock()) << "released as often as taken";
}

}  // namespace
