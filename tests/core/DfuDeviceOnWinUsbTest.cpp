/*
 * Checks IsDfuDeviceOnWinUsb against a simulated dock. Each case edits the first port device of
 * the first hub in the dock's description and builds the dock from it. It then installs the dock's
 * host and may act on the running dock, by unplugging it or injecting a fault, before asking.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/FilterDriverState.h"
#include "platform/Host.h"
#include "support/NotifyingDock.h"

namespace {

using sim::UsbSide;

// Builds a fault that makes the instance-ID query fail on hub 0 for the given side; without a
// function port it hits that hub side itself, with one it hits the device on that port.
sim::PortFault UnreadableId(UsbSide side, std::optional<uint8_t> functionPort) {
    sim::PortFault fault;
    fault.hub = 0;
    fault.side = side;
    fault.functionPort = functionPort;
    fault.query = sim::PortQuery::InstanceId;
    return fault;
}

// The Power Delivery/Billboard function counts as on WinUSB only while it is present and bound
// to the WinUSB service; a device whose ID cannot be read is passed over, not the end of the list.
TEST(DfuDeviceOnWinUsb, FollowsTheFunctionsDriver) {
    struct Case {
        const char* name;
        std::function<void(sim::PortDevice&)> describe;
        std::function<void(testing_support::NotifyingDock&)> act;
        bool expected;
    };
    const auto same = [](sim::PortDevice&) {};
    const auto nothing = [](testing_support::NotifyingDock&) {};
    const Case cases[] = {
        {"bound to WinUSB", same, nothing, true},
        {"service name in another case", [](sim::PortDevice& d) { d.service = "winusb"; }, nothing, true},
        {"bound to another driver",
         [](sim::PortDevice& d) {
             d.winUsb = false;
             d.service = "usbccgp";
         },
         nothing, false},
        {"without a driver", [](sim::PortDevice& d) { d.winUsb = false; }, nothing, false},
        {"another product", [](sim::PortDevice& d) { d.pid = 0x0F02; }, nothing, false},
        {"unplugged", same, [](testing_support::NotifyingDock& dock) { dock.dock.Disconnect(); }, false},
        {"a hub side's ID unreadable", same,
         [](testing_support::NotifyingDock& dock) { dock.ports.InjectFault(UnreadableId(UsbSide::Usb3, std::nullopt)); },
         true},
        {"the function's own ID unreadable", same,
         [](testing_support::NotifyingDock& dock) { dock.ports.InjectFault(UnreadableId(UsbSide::Usb2, 4)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DockDescription description = testing_support::BillboardDock();
        // The description is edited before the dock is built from it, so the change is in place
        // from the start.
        c.describe(description.hubs[0].portDevices[0]);
        testing_support::NotifyingDock dock(description);
        // Installed before act runs and before the query, and kept for the whole iteration.
        platform::ScopedHost host(dock.Host());
        c.act(dock);
        EXPECT_EQ(kvi::IsDfuDeviceOnWinUsb(), c.expected);
    }
}

}  // namespace
