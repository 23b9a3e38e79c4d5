#include "core/UClassListener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/DeviceTree.h"
#include "platform/Host.h"
#include "support/NotifyingDock.h"
#include "support/RealTimeBound.h"

namespace {

struct Report {
    int flags;
    uint64_t atMs;
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& r) { return out << "{" << r.flags << " at " << r.atMs << "}"; }

// Records every report with its virtual time; its override can be held at its first call.
class RecordingListener : public UClassListener {
public:
    ~RecordingListener() override {
        Release();
        StopAndJoin();
    }

    // The reports once there are `count` of them (or what came within ten real seconds).
    std::vector<Report> WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_reports.size() >= count; });
        return m_reports;
    }
    std::vector<Report> Reports() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reports;
    }
    void HoldFirstReport() { m_hold = true; }
    void Release() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_hold = false;
        m_cv.notify_all();
    }

protected:
    void OnDeviceChange(int flags) override {
        std::unique_lock<std::mutex> lock(m_lock);
        m_reports.push_back({flags, platform::Clock().TickMs()});
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return !m_hold; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Report> m_reports;
    bool m_hold = false;
};

class UClassListenerTest : public ::testing::Test {
protected:
    // Stop needs the listener's thread to act for real before its bounded wait gives up.
    void StopListener() {
        dock.clock.SetRealGraceMs(10000);
        EXPECT_TRUE(listener.Stop());
        dock.clock.SetRealGraceMs(0);
    }

    testing_support::NotifyingDock dock;
    platform::ScopedHost host{dock.Host()};
    RecordingListener listener;
};

// The dock is plugged, reset and unplugged; each event is reported one interval after it, the
// reset (removals, then arrivals) as one report of both.
TEST_F(UClassListenerTest, PlugResetAndUnplugAreReportedOneIntervalAfterEach) {
    dock.dock.Disconnect();
    ASSERT_TRUE(listener.Start());
    EXPECT_EQ(listener.WaitFor(1), (std::vector<Report>{{1, 0}}));
    EXPECT_EQ(dock.notifications.ListenerNames(), (std::vector<std::string>{"CLASSLISTENDER"}))
        << "the class of the listener's hidden window";
    dock.dock.Reconnect();
    EXPECT_EQ(listener.WaitFor(2).back(), (Report{2, 1000}));
    dock.dock.Reset();
    EXPECT_EQ(listener.WaitFor(3).back(), (Report{6, 2000}));
    dock.dock.Disconnect();
    EXPECT_EQ(listener.WaitFor(4).back(), (Report{4, 3000}));
    StopListener();
    EXPECT_EQ(listener.Reports().size(), 4u);
    EXPECT_EQ(dock.notifications.OpenSubscriptions(), 0u);
}

TEST_F(UClassListenerTest, ArrivalAndRemoval600MsLaterGiveOneReportAnIntervalAfterTheRemoval) {
    dock.dock.Disconnect();
    ASSERT_TRUE(listener.Start());
    listener.WaitFor(1);
    dock.clock.At(600, [&] { dock.dock.Disconnect(); });
    dock.dock.Reconnect();
    EXPECT_EQ(listener.WaitFor(2), (std::vector<Report>{{1, 0}, {6, 1600}}));
    StopListener();
    EXPECT_EQ(listener.Reports().size(), 2u);
}

// Broadcasts of volumes and ports, and other events of the watched class, neither report nor
// start the interval; a notification within an ignore period is dropped and does not restart it.
TEST_F(UClassListenerTest, OtherBroadcastsAndIgnoredNotificationsChangeNothing) {
    ASSERT_TRUE(listener.Start());
    listener.WaitFor(1);
    platform::DeviceBroadcast volume;
    volume.event = platform::DeviceEvent::Arrival;
    volume.kind = platform::BroadcastKind::Volume;
    platform::DeviceBroadcast port = volume;
    port.kind = platform::BroadcastKind::Port;
    port.name = "COM3";
    platform::DeviceBroadcast queryRemove;
    queryRemove.event = platform::DeviceEvent::Other;
    queryRemove.kind = platform::BroadcastKind::DeviceInterface;
    queryRemove.interfaceClass = platform::kUsbHubInterface;
    for (const auto& broadcast : {volume, port, queryRemove}) dock.notifications.Broadcast(broadcast);
    dock.clock.At(500, [&] { dock.dock.Reattach(0); });
    dock.clock.Advance(500);
    EXPECT_EQ(listener.WaitFor(2).back(), (Report{6, 1500})) << "the first report is due after the hub's re-attach";

    listener.IgnoreFor(800);  // until 2300
    dock.dock.Reset();        // dropped
    dock.clock.At(2300, [&] { dock.dock.Disconnect(); });
    dock.clock.Advance(800);
    EXPECT_EQ(listener.WaitFor(3).back(), (Report{4, 3300})) << "the period ended at its last millisecond";
    StopListener();
}

TEST_F(UClassListenerTest, AListenerOnTheUsbDeviceInterfaceHearsThePowerDeliveryFunctionReset) {
    listener.SetInterfaceGuid(platform::kUsbDeviceInterface);
    ASSERT_TRUE(listener.Start());
    listener.WaitFor(1);
    // The function acts at the end of the request's transfer.
    const uint64_t reset = dock.clock.TickMs() + dock.dock.Settings().controlTransferMs;
    ASSERT_TRUE(dock.ResetPdFunction());
    EXPECT_EQ(listener.WaitFor(2).back(), (Report{4, reset + 1000})) << "gone at once";
    dock.clock.Advance(dock.dock.Settings().billboardReenumerationMs - 1000);
    const uint64_t back = reset + dock.dock.Settings().billboardReenumerationMs;
    EXPECT_EQ(listener.WaitFor(3).back(), (Report{2, back + 1000})) << "back after its re-enumeration time";
    StopListener();
}

TEST_F(UClassListenerTest, StopEndsTheThreadAtAnyPointAndLeavesNoSubscription) {
    dock.clock.SetRealGraceMs(10000);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        dock.notifications.FailSubscriptions(round == 2);
        RecordingListener l;
        EXPECT_FALSE(l.Stop()) << "nothing runs yet";
        ASSERT_TRUE(l.Start());
        if (round == 1) l.WaitFor(1);
        EXPECT_TRUE(l.Stop()) << "right after Start, after the first report, without a subscription";
        EXPECT_FALSE(l.Running());
        EXPECT_FALSE(l.Stop()) << "stopped already";
        EXPECT_EQ(dock.notifications.OpenSubscriptions(), 0u);
        ASSERT_TRUE(l.Start()) << "it starts again";
        EXPECT_TRUE(l.Stop());
    }
    dock.notifications.FailSubscriptions(false);
    dock.clock.SetRealGraceMs(0);
}

// The worker's post-run steps and the dialog's destruction stop the listener at the same moment:
// one of them ends it, the other finds it stopped; round after round, nothing hangs.
TEST_F(UClassListenerTest, TwoStoppersAtOnceStopItOnce) {
    dock.clock.SetRealGraceMs(10000);
    testing_support::WithinRealTime(std::chrono::seconds(60), "two stoppers of the listener", [&] {
        for (int round = 0; round < 100; ++round) {
            RecordingListener l;
            ASSERT_TRUE(l.Start());
            if (round % 2 == 1) l.WaitFor(1);
            platform::Event go(true, false);
            std::atomic<int> ended{0};
            auto stopper = [&] {
                go.Wait(platform::kInfinite);
                ended += l.Stop() ? 1 : 0;
            };
            std::thread first(stopper), second(stopper);
            go.Set();
            first.join();
            second.join();
            EXPECT_EQ(ended, 1) << round;
            EXPECT_FALSE(l.Running());
            EXPECT_EQ(dock.notifications.OpenSubscriptions(), 0u);
        }
    });
    dock.clock.SetRealGraceMs(0);
}

TEST_F(UClassListenerTest, StopGivesUpWithinItsBoundWhileTheOwnersOverrideBlocks) {
    listener.HoldFirstReport();
    ASSERT_TRUE(listener.Start());
    listener.WaitFor(1);
    dock.clock.SetRealGraceMs(20);
    const uint64_t before = dock.clock.TickMs();
    EXPECT_FALSE(listener.Stop());
    EXPECT_EQ(dock.clock.TickMs() - before, UClassListener::kStopTimeoutMs);
    dock.dock.Reset();  // dropped: the listener was asked to stop
    listener.Release();
    dock.clock.SetRealGraceMs(10000);
    EXPECT_TRUE(listener.Stop() || !listener.Running()) << "it ends once its owner returns";
    EXPECT_EQ(listener.Reports().size(), 1u);
    EXPECT_EQ(dock.notifications.OpenSubscriptions(), 0u);
    dock.clock.SetRealGraceMs(0);
}

}  // namespace
