/*
 * Tests the simulated device setup on the three-hub dock with a billboard device added on hub 0's
 * port 4. Disabling a device instance removes it and everything below it from the device tree,
 * from its parent's port and from the filter driver's list, while setup still knows the device;
 * enabling restores all of it. It also covers DWORD values under a device key, a queued failure
 * that makes one state change fail, and listing interfaces by class under different listing seeds.
 */
#include "sim/views/VirtualDeviceSetup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PortsFixture.h"

namespace {

using sim::UsbSide;

class VirtualDeviceSetupTest : public docktest::PortsTest {
protected:
    void SetUp() override {
        sim::DockDescription d = docktest::ThreeHubDock();
        d.hubs[0].portDevices.push_back(sim::PortDevice::Billboard(4, "", 0x0100));
        BuildPorts(d);
        setup = std::make_unique<sim::VirtualDeviceSetup>(*ports);
    }

    // The instance ID of the topology node for the given side of hub `hub`.
    std::string Id(size_t hub, UsbSide side) const {
        const sim::UsbTopology& t = ports->Topology();
        return t.Node(t.HubNode(hub, side)).instanceId;
    }

    std::vector<std::string> Listed(const platform::Guid& cls) {
        std::vector<std::string> ids;
        for (const platform::DeviceInterface& i : Interfaces(cls)) ids.push_back(i.instanceId);
        return ids;
    }

    static bool Has(const std::vector<std::string>& ids, const std::string& id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    std::unique_ptr<sim::VirtualDeviceSetup> setup;
};

// A disabled hub and what hangs below it vanish from the device tree and its parent's port; the
// device stays known to device setup, and enabling brings it all back.
TEST_F(VirtualDeviceSetupTest, DisabledHubVanishesFromEveryViewUntilEnabled) {
    const std::string top = Id(0, UsbSide::Usb2);
    const std::string below = Id(1, UsbSide::Usb2);
    // Disabling hub 0's USB 2 side also removes hub 1's USB 2 side below it, while hub 0's USB 3
    // side stays. The WinUSB listing empties as well, so its one function hangs below the disabled
    // side.
    ASSERT_EQ(setup->ChangeState(top, false), platform::StateChange::Done);
    EXPECT_FALSE(Has(Listed(platform::kUsbHubInterface), top));
    EXPECT_FALSE(Has(Listed(platform::kUsbHubInterface), below));
    EXPECT_TRUE(Has(Listed(platform::kUsbHubInterface), Id(0, UsbSide::Usb3)));
    EXPECT_TRUE(Listed(platform::kKvWinUsbInterface).empty());
    platform::DevNode node = 0;
    EXPECT_FALSE(platform::DeviceTree().Locate(top, node));
    // Setup still knows the device even though the tree can no longer locate it.
    EXPECT_TRUE(setup->Known(platform::kUsbHubInterface, top));

    const sim::UsbNode& n = ports->Topology().Node(ports->Topology().HubNode(0, UsbSide::Usb2));
    {
        const platform::HubHandle root = platform::HubPorts().Open(
            sim::UsbTopology::InterfacePath(ports->Topology().Node(n.parent).linkName));
        platform::PortConnection connection;
        ASSERT_TRUE(platform::HubPorts().Connection(root, n.port, connection));
        // The parent's port shows no device at all, not a disabled one.
        EXPECT_EQ(connection.status, platform::kNoDeviceConnected);
        platform::HubPorts().Close(root);
    }

    // The filter driver lists the USB 2 sides of the top hub and of the hub below no more; a
    // request to the disabled side's old handle finds no device.
    const uint32_t oldHandle = dock->Handle(0, UsbSide::Usb2);
    const uint32_t oldSerial = serial;
    Enumerate();
    // Of the five records, the USB 2 sides of hub 0 and hub 1 are gone, and the list serial
    // changes with them.
    EXPECT_EQ(records.size(), 3u);
    EXPECT_NE(serial, oldSerial);
    EXPECT_FALSE(SendTo(oldHandle, 0xC0, 0x90, 0, 0, 1).ok);

    ASSERT_EQ(setup->ChangeState(top, true), platform::StateChange::Done);
    EXPECT_TRUE(Has(Listed(platform::kUsbHubInterface), below));
    EXPECT_EQ(Listed(platform::kKvWinUsbInterface).size(), 1u);
    Enumerate();
    EXPECT_EQ(records.size(), 5u);
    // After re-enabling, the side is listed again under a new handle.
    EXPECT_NE(dock->Handle(0, UsbSide::Usb2), oldHandle);
}

TEST_F(VirtualDeviceSetupTest, KeyValuesAndInjectedFailures) {
    const std::string id = Id(0, UsbSide::Usb3);
    const platform::DeviceKey key = setup->OpenDeviceKey(id);
    ASSERT_NE(key, platform::kNoDeviceKey);
    uint32_t value = 0;
    // The value is absent before it is set; after the set, Value returns the stored 0 rather than
    // nullopt.
    EXPECT_FALSE(setup->QueryDword(key, "EnableSelectiveSuspend", value));
    EXPECT_TRUE(setup->SetDword(key, "EnableSelectiveSuspend", 0));
    EXPECT_EQ(setup->Value(id, "EnableSelectiveSuspend"), 0u);
    EXPECT_TRUE(setup->DeleteValue(key, "EnableSelectiveSuspend"));
    EXPECT_EQ(setup->Value(id, "EnableSelectiveSuspend"), std::nullopt);
    setup->CloseKey(key);
    // Closing the key brings the count of open keys back to zero.
    EXPECT_EQ(setup->OpenKeys(), 0u);

    // One failure is queued for disabling this instance: the first attempt returns ChangeFailed
    // and leaves the device enabled, and the second attempt succeeds.
    setup->FailChange(id, false, platform::StateChange::ChangeFailed);
    EXPECT_EQ(setup->ChangeState(id, false), platform::StateChange::ChangeFailed);
    EXPECT_TRUE(ports->IsEnabled(id));
    EXPECT_EQ(setup->ChangeState(id, false), platform::StateChange::Done);
    EXPECT_FALSE(ports->IsEnabled(id));
    // An instance ID the dock does not hold yields kNoDeviceKey.
    EXPECT_EQ(setup->OpenDeviceKey("USB\\VID_0000&PID_0000\\NONE"), platform::kNoDeviceKey);
}

// The maker's WinUSB class lists only the function bound to WinUSB; the USB device class lists
// every device of the dock; every listing order holds the same interfaces.
TEST_F(VirtualDeviceSetupTest, InterfacesByClassInAnyListingOrder) {
    const std::vector<std::string> winUsb = Listed(platform::kKvWinUsbInterface);
    ASSERT_EQ(winUsb.size(), 1u);
    EXPECT_NE(winUsb[0].find("PID_0F01"), std::string::npos);
    std::vector<std::vector<std::string>> listings;
    // Each seed builds its own dock and ports. Once sorted, every listing must equal seed 0's, and
    // at least one seed must list the interfaces in a different order from seed 0.
    for (uint32_t seed : {0u, 1u, 2u, 3u}) {
        sim::DockModelSettings settings;
        settings.interfaceListingSeed = seed;
        sim::VirtualDock shuffled(docktest::ThreeHubDock(), settings);
        sim::VirtualHubPorts tree(shuffled);
        std::vector<platform::DeviceInterface> interfaces;
        ASSERT_TRUE(tree.PresentInterfaces(platform::kUsbHubInterface, interfaces));
        std::vector<std::string> ids;
        for (const platform::DeviceInterface& i : interfaces) ids.push_back(i.instanceId);
        listings.push_back(ids);
    }
    std::vector<std::string> first = listings[0];
    std::sort(first.begin(), first.end());
    bool reordered = false;
    for (const std::vector<std::string>& listing : listings) {
        std::vector<std::string> sorted = listing;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, first);
        reordered = reordered || listing != listings[0];
    }
    EXPECT_TRUE(reordered);
}

}  // namespace
