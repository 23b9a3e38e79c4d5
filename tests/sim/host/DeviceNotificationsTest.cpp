/*
 * Checks that bus events from the simulated dock reach subscribers of the platform notification
 * service as per-interface broadcasts, and that subscription bookkeeping works. The fixture owns a
 * NotifyingDock and installs its host for the whole test. HeardDuring subscribes to one interface
 * class, runs an action, unsubscribes and returns each broadcast stamped with the dock clock's
 * millisecond tick. Expected builds what such a subscriber should hear from a list of topology
 * nodes, so each test compares the two vectors directly.
 */
#include "sim/host/VirtualDeviceNotifications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/DeviceTree.h"
#include "platform/Host.h"
#include "sim/dock/DockWire.h"
#include "support/NotifyingDock.h"

namespace {

using sim::UsbSide;

// One broadcast as a subscriber received it; the defaulted equality lets whole sequences be
// compared with EXPECT_EQ.
struct Heard {
    platform::DeviceEvent event;
    std::string name;
    uint64_t atMs;
    bool operator==(const Heard&) const = default;
};

// Prints an arrival of "x" at 100 ms as "+x@100" and any other event as "-x@100", so gtest failure
// messages show the sequence readably.
std::ostream& operator<<(std::ostream& out, const Heard& h) {
    return out << (h.event == platform::DeviceEvent::Arrival ? "+" : "-") << h.name << "@" << h.atMs;
}

class DeviceNotificationsTest : public ::testing::Test {
protected:
    // What a subscriber to `cls` hears while `action` runs.
    std::vector<Heard> HeardDuring(const platform::Guid& cls, const std::function<void()>& action) {
        std::vector<Heard> heard;
        // The callback captures the local vector by reference, so the subscription must be ended
        // before the function returns.
        const platform::Subscription s =
            platform::Notifications().Subscribe(cls, "test", [&](const platform::DeviceBroadcast& b) {
                // The stamp is the clock at delivery, so a broadcast that fires later inside the
                // action carries its own virtual time.
                heard.push_back({b.event, b.name, dock.clock.TickMs()});
            });
        action();
        platform::Notifications().Unsubscribe(s);
        return heard;
    }

    // Topology index of hub 0's node on the given USB side.
    int Node(UsbSide side) const { return dock.ports.Topology().HubNode(0, side); }
    // Index of the first Function node, or -1 when the topology has none; the tests assert it is
    // found before using it.
    int BillboardNode() const {
        const auto& nodes = dock.ports.Topology().Nodes();
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].kind == sim::NodeKind::Function) return static_cast<int>(i);
        return -1;
    }
    // The paths of `nodes`' interfaces of `cls`, removals from the bottom up, then arrivals.
    std::vector<Heard> Expected(const platform::Guid& cls, std::vector<int> nodes, bool gone, bool back, uint64_t at,
                                std::optional<uint64_t> backAt = std::nullopt) {
        std::vector<Heard> out;
        // Sorting by node index makes the result independent of the caller's order: removals walk
        // the sorted list backward, arrivals forward.
        std::sort(nodes.begin(), nodes.end());
        auto add = [&](platform::DeviceEvent e, int node, uint64_t t) {
            const sim::UsbNode& n = dock.ports.Topology().Node(node);
            // Hub-interface subscribers know a node by a path built from its link name;
            // device-interface subscribers by one built from its instance id.
            if (platform::SameGuid(cls, platform::kUsbHubInterface))
                out.push_back({e, sim::UsbTopology::InterfacePath(n.linkName), t});
            else
                out.push_back({e, sim::UsbTopology::DeviceInterfacePath(n.instanceId), t});
        };
        if (gone)
            for (auto n = nodes.rbegin(); n != nodes.rend(); ++n) add(platform::DeviceEvent::RemoveComplete, *n, at);
        if (back)
            for (int n : nodes) add(platform::DeviceEvent::Arrival, n, backAt.value_or(at));
        return out;
    }

    // Declared before host so the dock exists when its Host() is installed, and members are
    // destroyed in reverse order, so the scope ends before the dock does.
    testing_support::NotifyingDock dock;
    platform::ScopedHost host{dock.Host()};
};

// Every bus event of the dock reaches a hub-interface subscriber once per hub side and a
// USB-device-interface subscriber once per device (a hub side and what hangs below it), removals
// from the bottom up, then arrivals, at the virtual time the event happens.
TEST_F(DeviceNotificationsTest, EveryBusEventIsHeardPerInterfaceRemovalsFirst) {
    const int h3 = Node(UsbSide::Usb3), h2 = Node(UsbSide::Usb2), bb = BillboardNode();
    ASSERT_GE(bb, 0);
    const platform::DeviceHandle port = platform::Devices().Open(dockwire::kDriverName);
    // Sends one framed USB request for hub 0's USB 3 side through the opened wire-driver handle;
    // its case expects the bus event only after a control transfer's worth of virtual time.
    auto maskRom = [&] {
        dockwire::Call(dock.dock, port, dockwire::kUsbRequest,
                       dockwire::Frame(dock.dock.ListSerial(), dock.dock.Handle(0, UsbSide::Usb3), 0x40, 0x81, 0x0002, 0, 0));
    };
    const std::string usb3Id = dock.ports.Topology().Node(h3).instanceId;
    const std::string usb2Id = dock.ports.Topology().Node(h2).instanceId;
    struct Case {
        const char* name;
        std::function<void()> before, action;
        std::vector<int> nodes;
        bool gone, back;
        uint32_t afterMs;  // when the event happens after the action starts
    };
    // The mask-ROM case shifts its expected timestamp by this many milliseconds.
    const uint32_t transfer = dock.dock.Settings().controlTransferMs;
    // before() sets up the starting state outside any subscription; only action() runs while a
    // subscriber listens.
    const Case cases[] = {
        {"detach", [] {}, [&] { dock.dock.Disconnect(); }, {h3, h2, bb}, true, false, 0},
        {"attach", [&] { dock.dock.Disconnect(); }, [&] { dock.dock.Reconnect(); }, {h3, h2, bb}, false, true, 0},
        {"replug", [] {}, [&] { dock.dock.Replug(); }, {h3, h2, bb}, true, true, 0},
        {"reset", [] {}, [&] { dock.dock.Reset(); }, {h3, h2, bb}, true, true, 0},
        {"mask-ROM switch (at the end of its request)", [] {}, maskRom, {h3, h2, bb}, true, true, transfer},
        {"hub disabled", [] {}, [&] { dock.ports.SetEnabled(usb2Id, false); }, {h2, bb}, true, false, 0},
        {"hub enabled", [&] { dock.ports.SetEnabled(usb3Id, false); }, [&] { dock.ports.SetEnabled(usb3Id, true); },
         {h3}, false, true, 0},
    };
    for (const Case& c : cases) {
        for (const platform::Guid& cls : {platform::kUsbHubInterface, platform::kUsbDeviceInterface}) {
            const bool hubs = platform::SameGuid(cls, platform::kUsbHubInterface);
            SCOPED_TRACE(std::string(c.name) + (hubs ? ", hubs" : ", devices"));
            // Every run starts attached with both hub sides enabled, so a previous case's detach
            // or disable does not leak into the next.
            dock.dock.Reconnect();
            dock.ports.SetEnabled(usb3Id, true);
            dock.ports.SetEnabled(usb2Id, true);
            c.before();
            dock.clock.Advance(100);
            std::vector<int> nodes = c.nodes;
            if (hubs) std::erase(nodes, bb);  // it has no hub interface
            // The expected time is the tick before the action plus the case's delay, e.g. tick 500
            // and a transfer time of 20 expect 520.
            const uint64_t at = dock.clock.TickMs() + c.afterMs;
            EXPECT_EQ(HeardDuring(cls, c.action), Expected(cls, nodes, c.gone, c.back, at));
        }
    }
    platform::Devices().Close(port);
}

TEST_F(DeviceNotificationsTest, ThePowerDeliveryFunctionIsGoneAtItsResetAndBackAfterItsReenumerationTime) {
    const int bb = BillboardNode();
    // The function leaves at the end of its reset request and returns after the reenumeration
    // time; e.g. tick 0, transfer 20, reenumeration 1000 expects -bb@20 and +bb@1020, both within
    // the 5000 ms sleep.
    const uint64_t reset = dock.clock.TickMs() + dock.dock.Settings().controlTransferMs;
    const uint64_t back = reset + dock.dock.Settings().billboardReenumerationMs;
    const std::vector<Heard> heard = HeardDuring(platform::kUsbDeviceInterface, [&] {
        ASSERT_TRUE(dock.ResetPdFunction());
        dock.clock.Sleep(5000);
    });
    EXPECT_EQ(heard, Expected(platform::kUsbDeviceInterface, {bb}, true, true, reset, back));
    // The same reset heard by a hub-interface subscriber produces nothing.
    EXPECT_TRUE(HeardDuring(platform::kUsbHubInterface, [&] {
                    ASSERT_TRUE(dock.ResetPdFunction());
                    dock.clock.Sleep(5000);
                }).empty())
        << "no hub left the bus";
}

// Volumes and ports reach every subscriber whatever it asked for; another class's interfaces do
// not; an ended subscription hears nothing more, and none is left open.
TEST_F(DeviceNotificationsTest, BroadcastsReachEverySubscriberAndEndedSubscriptionsHearNothing) {
    int hubHeard = 0, winUsbHeard = 0;
    const platform::Subscription hubs =
        platform::Notifications().Subscribe(platform::kUsbHubInterface, "hubs",
                                            [&](const platform::DeviceBroadcast&) { ++hubHeard; });
    const platform::Subscription functions = platform::Notifications().Subscribe(
        platform::kKvWinUsbInterface, "functions", [&](const platform::DeviceBroadcast&) { ++winUsbHeard; });
    // Listener names are listed in the order the subscriptions were made.
    EXPECT_EQ(dock.notifications.ListenerNames(), (std::vector<std::string>{"hubs", "functions"}));
    platform::DeviceBroadcast volume;
    volume.kind = platform::BroadcastKind::Volume;
    volume.event = platform::DeviceEvent::Arrival;
    // A volume broadcast has no interface class, yet both class-filtered subscribers count it.
    dock.notifications.Broadcast(volume);
    EXPECT_EQ(hubHeard, 1);
    EXPECT_EQ(winUsbHeard, 1);
    dock.dock.Reattach(0);
    // Reattaching removes and re-adds both hub sides, four broadcasts for hubs, while the WinUSB
    // subscriber hears only the one function below the USB 2 side twice.
    EXPECT_EQ(hubHeard, 1 + 4) << "two hub sides gone and back";
    EXPECT_EQ(winUsbHeard, 1 + 2) << "the function below the USB 2 side gone and back";
    platform::Notifications().Unsubscribe(hubs);
    EXPECT_EQ(dock.notifications.ListenerNames(), (std::vector<std::string>{"functions"}));
    dock.dock.Reset();
    // The reset after unsubscribing leaves the hub count unchanged.
    EXPECT_EQ(hubHeard, 5);
    platform::Notifications().Unsubscribe(functions);
    EXPECT_EQ(dock.notifications.OpenSubscriptions(), 0u);
    // With failures switched on, Subscribe returns kNoSubscription instead of a usable handle.
    dock.notifications.FailSubscriptions(true);
    EXPECT_EQ(platform::Notifications().Subscribe(platform::kUsbHubInterface, "hubs",
                                                  [](const platform::DeviceBroadcast&) {}),
              platform::kNoSubscription);
}

}  // namespace
