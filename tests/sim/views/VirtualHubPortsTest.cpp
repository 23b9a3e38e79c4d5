/*
 * Tests the simulated hub ports and device tree on the three-hub dock, against the filter driver's
 * list and against each other. A hub is located by instance ID in the tree, its parent hub is
 * opened by interface path, and the port that holds it is found by matching driver key names; the
 * descriptors and connection data read there must agree with the driver's records. Further tests
 * cover companion ports between twin sides, non-hub port devices, the mask-ROM string, the sleep
 * choice, buffer checks, disconnection, injected faults and double closes.
 */
#include "sim/views/VirtualHubPorts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PortsFixture.h"

namespace {

using docktest::Narrow;
using docktest::PortsTest;
using sim::UsbSide;

// The root hub's location path; each hub side's location appends one #USB(n) per port on the way
// down.
constexpr char kLocationOfRoot[] = "PCIROOT(0)#PCI(1400)#USBROOT(0)";

// The 16-bit little-endian word at p.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Sends an ID query for `handle` with a 200-byte buffer through the filter driver's port and takes
// the zero-terminated text that starts at byte 12 of the reply.
std::string IdText(platform::DeviceHandle port, uint32_t code, uint32_t handle) {
    dockwire::Result r = dockwire::Call(platform::Devices(), port, code, dockwire::IdQuery(handle, 200));
    EXPECT_TRUE(r.ok);
    return std::string(reinterpret_cast<const char*>(r.buffer.data() + 12));
}

// The 16 bytes of a GUID text in the platform's layout (first three fields little-endian).
std::vector<uint8_t> GuidBytes(const std::string& text) {
    // Keeps only the hex digits, so braces and dashes drop out, and pairs them into 16 bytes.
    std::string hex;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
    }
    std::vector<uint8_t> raw;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        raw.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    // Reverses the first field's 4 bytes and then the second and third fields' 2 bytes each; for
    // example, 12345678 becomes 78 56 34 12.
    std::swap(raw[0], raw[3]);
    std::swap(raw[1], raw[2]);
    std::swap(raw[4], raw[5]);
    std::swap(raw[6], raw[7]);
    return raw;
}

// The container ID capability's bytes in a BOS descriptor, found by a plain walk.
std::vector<uint8_t> ContainerIdOf(const std::vector<uint8_t>& bos) {
    // The walk starts after the BOS header, whose length is byte 0, and visits at most byte 4
    // capabilities, stepping by each one's length byte. A capability whose type byte 2 is 4 is the
    // container ID, and its 16 bytes follow a 4-byte header. Returns an empty vector when none is
    // found.
    for (size_t at = bos[0], n = 0; n < bos[4] && at + 3 <= bos.size(); ++n, at += bos[at]) {
        if (bos[at + 2] == 4) return std::vector<uint8_t>(&bos[at + 4], &bos[at + 4] + 16);
    }
    return {};
}

class VirtualHubPortsTest : public PortsTest {
protected:
    void SetUp() override { BuildPorts(docktest::ThreeHubDock()); }

    // The parent hub of a device, opened, and the port the device hangs on (found by driver key).
    struct Parent {
        platform::HubHandle hub = platform::kInvalidHub;
        uint32_t port = 0;
    };
    // Locates the instance and its parent node, then opens the parent's hub interface. It checks
    // every port from 1 to the port count for a driver key name equal to the device's DriverKey
    // property. Port 0 in the result means no match. The caller closes the returned hub.
    Parent FindOnParent(const std::string& instanceId) {
        Parent found;
        platform::DevNode node = 0, up = 0;
        std::string parentId, key;
        std::vector<std::string> paths;
        EXPECT_TRUE(platform::DeviceTree().Locate(instanceId, node));
        EXPECT_TRUE(platform::DeviceTree().Parent(node, up));
        EXPECT_TRUE(platform::DeviceTree().InstanceId(up, parentId));
        EXPECT_TRUE(platform::DeviceTree().InterfacesOf(parentId, platform::kUsbHubInterface, paths));
        EXPECT_TRUE(platform::DeviceTree().Property(instanceId, platform::DeviceProperty::DriverKey, key));
        // Without exactly one hub interface on the parent, no hub is opened and port stays 0.
        if (paths.size() != 1) return found;
        found.hub = platform::HubPorts().Open(paths[0]);
        uint8_t count = 0;
        EXPECT_TRUE(platform::HubPorts().PortCount(found.hub, count));
        for (uint32_t port = 1; port <= count; ++port) {
            std::wstring name;
            if (platform::HubPorts().DriverKeyName(found.hub, port, name) && Narrow(name) == key) found.port = port;
        }
        return found;
    }
};

// Every record of the filter driver's list is a hub of the tree with the same IDs, and its
// parent's port reports the same descriptor and container ID.
TEST_F(VirtualHubPortsTest, EveryDriverRecordIsAHubOfTheTree) {
    // Five records: both sides of hubs 0 and 1 plus the only side of the USB 3 only hub 2.
    ASSERT_EQ(records.size(), 5u);
    const std::vector<platform::DeviceInterface> hubs = Interfaces(platform::kUsbHubInterface);
    for (const docktest::WireRecord& record : records) {
        SCOPED_TRACE(record.handle);
        const std::string instanceId = IdText(port, dockwire::kGetCompleteInstanceId, record.handle);
        const std::string shortId = IdText(port, dockwire::kGetInstanceId, record.handle);
        EXPECT_NE(instanceId.find(shortId), std::string::npos);
        // Exactly one hub of the tree carries each record's complete instance ID.
        EXPECT_EQ(std::count_if(hubs.begin(), hubs.end(),
                                [&](const platform::DeviceInterface& h) { return h.instanceId == instanceId; }),
                  1);

        Parent parent = FindOnParent(instanceId);
        ASSERT_NE(parent.port, 0u);
        platform::PortConnection connection;
        ASSERT_TRUE(platform::HubPorts().Connection(parent.hub, parent.port, connection));
        EXPECT_EQ(connection.status, platform::kDeviceConnected);
        EXPECT_TRUE(connection.deviceIsHub);
        const uint8_t* d = connection.deviceDescriptor;
        // Device descriptor offsets: bcdUSB at 2, idVendor at 8, idProduct at 10, bcdDevice at 12.
        EXPECT_EQ(Word(d + 2), record.bcdUsb);
        EXPECT_EQ(Word(d + 8), record.vid);
        EXPECT_EQ(Word(d + 10), record.pid);
        EXPECT_EQ(Word(d + 12), record.bcdDevice);
        // A bcdUSB of 0x0300 or more, such as 0x0320, means SuperSpeed; a lower value, such as
        // 0x0210, means high speed.
        EXPECT_EQ(connection.speed, record.bcdUsb >= 0x0300 ? platform::kSpeedSuper : platform::kSpeedHigh);

        // Value 0x0F00 asks for the BOS descriptor, which holds the container ID capability.
        std::optional<std::vector<uint8_t>> bos = Descriptor(parent.hub, parent.port, 0x0F00, 255);
        ASSERT_TRUE(bos.has_value());
        // The container ID bytes must equal the driver's container ID text laid out as the
        // platform's GUID bytes.
        EXPECT_EQ(ContainerIdOf(*bos), GuidBytes(IdText(port, dockwire::kGetContainerId, record.handle)));
        platform::HubPorts().Close(parent.hub);
    }
    // Every parent hub opened in the loop has been closed.
    EXPECT_EQ(ports->OpenHubHandles(), 0u);
}

TEST_F(VirtualHubPortsTest, TwinSidesHangOnCompanionPorts) {
    struct Case {
        size_t hub;
        UsbSide side;
        std::string location;
    };
    // Hub 0's USB 2 side hangs on root port 3 and its USB 3 side on root port 11; the hubs below
    // append their parent port, the same number on either side.
    const Case cases[] = {
        {0, UsbSide::Usb2, "#USB(3)"},         {0, UsbSide::Usb3, "#USB(11)"},
        {1, UsbSide::Usb2, "#USB(3)#USB(2)"},  {1, UsbSide::Usb3, "#USB(11)#USB(2)"},
        {2, UsbSide::Usb3, "#USB(11)#USB(3)"},
    };
    for (const Case& c : cases) {
        const int node = ports->Topology().HubNode(c.hub, c.side);
        ASSERT_GE(node, 0);
        std::string location;
        ASSERT_TRUE(platform::DeviceTree().Property(ports->Topology().Node(node).instanceId,
                                                    platform::DeviceProperty::LocationPaths, location));
        EXPECT_EQ(location, kLocationOfRoot + c.location);
    }
    // Hub 2 is USB 3 only, so it has no USB 2 node.
    EXPECT_EQ(ports->Topology().HubNode(2, UsbSide::Usb2), -1);

    // The root port's companion leads to the other side of hub 0.
    const platform::HubHandle root = platform::HubPorts().Open(Interfaces(platform::kUsbHubInterface).at(0).path);
    platform::PortConnector connector;
    ASSERT_TRUE(platform::HubPorts().Connector(root, 3, connector));
    EXPECT_EQ(connector.properties & platform::kPortUserConnectable, platform::kPortUserConnectable);
    EXPECT_EQ(connector.companionPort, 11);
    const platform::HubHandle companion = platform::HubPorts().Open("\\\\.\\" + Narrow(connector.companionHub));
    std::wstring name;
    ASSERT_TRUE(platform::HubPorts().ConnectionName(companion, 11, name));
    EXPECT_EQ(docktest::LowerPath(Narrow(name)), ports->HubInterfacePath(0, UsbSide::Usb3));

    // Hub 0's USB 3 side: port 2 holds hub 1 (internal), port 1 is a connector; both have the
    // USB 2 side's port of the same number as companion.
    const platform::HubHandle top = platform::HubPorts().Open(ports->HubInterfacePath(0, UsbSide::Usb3));
    for (uint32_t p : {1u, 2u}) {
        ASSERT_TRUE(platform::HubPorts().Connector(top, p, connector));
        // Only port 1 is user-connectable; port 2 holds hub 1 inside the dock.
        EXPECT_EQ(connector.properties & platform::kPortUserConnectable, p == 1 ? 1u : 0u) << p;
        EXPECT_EQ(connector.companionPort, p);
        EXPECT_EQ(docktest::LowerPath(Narrow(connector.companionHub)), ports->HubInterfacePath(0, UsbSide::Usb2));
    }
    for (platform::HubHandle h : {root, companion, top}) platform::HubPorts().Close(h);
}

TEST_F(VirtualHubPortsTest, PortDevicesAnswerTheirOwnDescriptors) {
    const platform::HubHandle usb2 = platform::HubPorts().Open(ports->HubInterfacePath(1, UsbSide::Usb2));
    const platform::HubHandle usb3 = platform::HubPorts().Open(ports->HubInterfacePath(1, UsbSide::Usb3));
    platform::PortConnection connection;
    // The card reader sits on hub 1's USB 2 side at port 4 and is not a hub.
    ASSERT_TRUE(platform::HubPorts().Connection(usb2, 4, connection));
    EXPECT_EQ(connection.status, platform::kDeviceConnected);
    EXPECT_FALSE(connection.deviceIsHub);
    EXPECT_EQ(connection.deviceDescriptor[10], 0x06);
    // Byte 12 is the low byte of bcdDevice, 0x23 of the 0x0123 given to the card reader.
    EXPECT_EQ(connection.deviceDescriptor[12], 0x23);
    // String index 0x88, narrowed by keeping the low byte of each UTF-16 character after the
    // 2-byte header.
    std::optional<std::vector<uint8_t>> text = Descriptor(usb2, 4, 0x0388, 64);
    ASSERT_TRUE(text.has_value());
    std::string narrow;
    for (size_t i = 2; i + 1 < text->size(); i += 2) narrow += static_cast<char>((*text)[i]);
    EXPECT_EQ(narrow, "KVI5906-SD");
    // The function hangs on the USB 2 side only; it has no BOS descriptor.
    EXPECT_FALSE(Descriptor(usb2, 4, 0x0F00, 5).has_value());
    ASSERT_TRUE(platform::HubPorts().Connection(usb3, 4, connection));
    // The USB 3 side's port 4 is empty, so it gives no descriptor and no driver key name.
    EXPECT_EQ(connection.status, platform::kNoDeviceConnected);
    EXPECT_FALSE(Descriptor(usb3, 4, 0x0100, 18).has_value());
    std::wstring key;
    EXPECT_FALSE(platform::HubPorts().DriverKeyName(usb3, 4, key));
    // A port device is no hub: it has no connection name.
    EXPECT_FALSE(platform::HubPorts().ConnectionName(usb2, 4, key));
    platform::HubPorts().Close(usb2);
    platform::HubPorts().Close(usb3);
}

TEST_F(VirtualHubPortsTest, TheMaskRomSwitchShowsInTheDynamicString) {
    const platform::HubHandle root = platform::HubPorts().Open(Interfaces(platform::kUsbHubInterface).at(0).path);
    // Root port 11 holds hub 0's USB 3 side; byte 2 is the low byte of the first character of
    // string 0x85.
    std::optional<std::vector<uint8_t>> before = Descriptor(root, 11, 0x0385, 64);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ((*before)[2], '0');
    ASSERT_TRUE(Send(0x40, 0x81, 0x0002, 0, 0).ok);  // switch hub 0 to its mask-ROM code
    std::optional<std::vector<uint8_t>> after = Descriptor(root, 11, 0x0385, 64);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ((*after)[2], 'M');
    platform::HubPorts().Close(root);
}

// A hub that the host's power plan lets sleep answers, by the model's choice, no string request
// and no vendor request until the host takes that leave back; its device and BOS descriptors still
// come. Without the choice it answers whatever the plan holds. None of it is the host's fault.
TEST_F(VirtualHubPortsTest, AHubAllowedToSleepAnswersNoStringOrVendorRequestByChoice) {
    struct Case {
        bool silentChoice;
        bool allowed;
        bool answers;
    };
    // The hub stays silent only when the model's choice is on and the host allows sleep; each
    // other case answers.
    for (Case c : {Case{true, true, false}, Case{true, false, true}, Case{false, true, true}}) {
        SCOPED_TRACE(testing::Message() << "choice " << c.silentChoice << " allowed " << c.allowed);
        sim::DockModelSettings settings;
        settings.hubsSilentWhileSuspendAllowed = c.silentChoice;
        BuildPorts(docktest::ThreeHubDock(), settings);
        dock->SetSelectiveSuspendAllowed(c.allowed);
        const platform::HubHandle root = platform::HubPorts().Open(Interfaces(platform::kUsbHubInterface).at(0).path);
        for (uint32_t rootPort : {3u, 11u}) {  // hub 0's USB 2 and USB 3 sides
            // Strings 0x80 and 0x83 follow c.answers, but the device descriptor comes in every
            // case.
            EXPECT_EQ(Descriptor(root, rootPort, 0x0380, 64).has_value(), c.answers) << rootPort;
            EXPECT_EQ(Descriptor(root, rootPort, 0x0383, 64).has_value(), c.answers) << rootPort;
            EXPECT_TRUE(Descriptor(root, rootPort, 0x0100, 18).has_value()) << rootPort;
        }
        // The BOS descriptor on the USB 3 side also comes in every case.
        EXPECT_TRUE(Descriptor(root, 11, 0x0F00, 5).has_value());
        EXPECT_EQ(Send(0xC0, 0x82, 0x0004, 0, 1).ok, c.answers);  // the EEPROM-image query

        // Once sleep is no longer allowed, strings and vendor requests are answered again, and the
        // silence logged no violation.
        dock->SetSelectiveSuspendAllowed(false);
        EXPECT_TRUE(Descriptor(root, 11, 0x0380, 64).has_value());
        EXPECT_TRUE(Send(0xC0, 0x82, 0x0004, 0, 1).ok);
        EXPECT_TRUE(dock->Violations().Entries().empty());
        platform::HubPorts().Close(root);
    }
}

TEST_F(VirtualHubPortsTest, ABufferSmallerThanTheRequestedLengthIsRefused) {
    const platform::HubHandle root = platform::HubPorts().Open(Interfaces(platform::kUsbHubInterface).at(0).path);
    platform::UsbSetupPacket setup;
    setup.requestType = 0x80;
    setup.request = 6;
    setup.value = 0x0380;
    setup.length = 64;
    // A 32-byte buffer for a 64-byte request is refused before anything is read: returned drops
    // from 7 to 0, and the buffer keeps its fill.
    std::vector<uint8_t> data(32, 0xEE);
    uint32_t returned = 7;
    EXPECT_FALSE(platform::HubPorts().RequestDescriptor(root, 11, setup, data, returned));
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(data, std::vector<uint8_t>(32, 0xEE));
    platform::HubPorts().Close(root);
}

TEST_F(VirtualHubPortsTest, OffTheBusOnlyTheRootHubRemains) {
    const platform::HubHandle top = platform::HubPorts().Open(ports->HubInterfacePath(0, UsbSide::Usb3));
    ASSERT_NE(top, platform::kInvalidHub);
    // After the disconnect, the handle opened on hub 0 fails, hub 1's path no longer opens, hub 0
    // cannot be located, and root port 3 shows no device.
    dock->Disconnect();
    const std::vector<platform::DeviceInterface> hubs = Interfaces(platform::kUsbHubInterface);
    ASSERT_EQ(hubs.size(), 1u);
    EXPECT_NE(hubs[0].instanceId.find("ROOT_HUB"), std::string::npos);
    uint8_t count = 0;
    EXPECT_FALSE(platform::HubPorts().PortCount(top, count));
    EXPECT_EQ(platform::HubPorts().Open(ports->HubInterfacePath(1, UsbSide::Usb3)), platform::kInvalidHub);
    platform::DevNode node = 0;
    const sim::UsbTopology& tree = ports->Topology();
    EXPECT_FALSE(platform::DeviceTree().Locate(tree.Node(tree.HubNode(0, UsbSide::Usb2)).instanceId, node));
    const platform::HubHandle root = platform::HubPorts().Open(hubs[0].path);
    platform::PortConnection connection;
    ASSERT_TRUE(platform::HubPorts().Connection(root, 3, connection));
    EXPECT_EQ(connection.status, platform::kNoDeviceConnected);

    dock->Reconnect();
    // Reconnecting lists six hub interfaces, the root hub plus the five dock hub sides, and the
    // old handle to hub 0's USB 3 side works again with its 4 ports.
    EXPECT_EQ(Interfaces(platform::kUsbHubInterface).size(), 6u);
    EXPECT_TRUE(platform::HubPorts().PortCount(top, count));
    EXPECT_EQ(count, 4);
    platform::HubPorts().Close(top);
    platform::HubPorts().Close(root);
}

TEST_F(VirtualHubPortsTest, FaultsBreakWhatTheDeviceAnswers) {
    const platform::HubHandle root = platform::HubPorts().Open(Interfaces(platform::kUsbHubInterface).at(0).path);
    // This fault rewrites byte 0 of string 0x80 on hub 0's USB 3 side to 0x41.
    ports->InjectFault(sim::PortFault::DescriptorByte(0, UsbSide::Usb3, 3, 0x80, 0, 0x41));
    std::optional<std::vector<uint8_t>> identity = Descriptor(root, 11, 0x0380, 64);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->size(), 22u);  // what the device really sends ...
    EXPECT_EQ((*identity)[0], 0x41);   // ... under a length byte that says otherwise
    // The other side and other strings are untouched.
    EXPECT_EQ((*Descriptor(root, 3, 0x0380, 64))[0], 22);

    // This fault caps BOS replies on hub 0's USB 3 side at 20 bytes: a request for 5 still gets 5,
    // a request for 42 gets 20.
    sim::PortFault shortBos;
    shortBos.hub = 0;
    shortBos.side = UsbSide::Usb3;
    shortBos.descriptorType = 0x0F;
    shortBos.kind = sim::PortFaultKind::ShortReply;
    shortBos.value = 20;
    ports->InjectFault(shortBos);
    EXPECT_EQ(Descriptor(root, 11, 0x0F00, 5)->size(), 5u);
    EXPECT_EQ(Descriptor(root, 11, 0x0F00, 42)->size(), 20u);

    // This fault lengthens one driver key name reply to 300 characters; times = 1 makes the next
    // reply real again.
    sim::PortFault longKey;
    longKey.query = sim::PortQuery::DriverKeyName;
    longKey.kind = sim::PortFaultKind::LongName;
    longKey.value = 300;
    longKey.times = 1;
    ports->InjectFault(longKey);
    std::wstring key;
    ASSERT_TRUE(platform::HubPorts().DriverKeyName(root, 3, key));
    EXPECT_EQ(key.size(), 300u);
    ASSERT_TRUE(platform::HubPorts().DriverKeyName(root, 3, key));
    EXPECT_EQ(Narrow(key), ports->HubDriverKey(0, UsbSide::Usb2));

    // A connection fault on hub 0 breaks queries of the port that holds it, root port 3, while
    // root port 4 still answers.
    sim::PortFault stall;
    stall.hub = 0;
    stall.query = sim::PortQuery::Connection;
    ports->InjectFault(stall);
    platform::PortConnection connection;
    EXPECT_FALSE(platform::HubPorts().Connection(root, 3, connection));
    EXPECT_TRUE(platform::HubPorts().Connection(root, 4, connection));  // nothing of the dock there
    platform::HubPorts().Close(root);
}

TEST_F(VirtualHubPortsTest, ClosingAHandleTwiceIsAViolation) {
    const platform::HubHandle root = platform::HubPorts().Open(Interfaces(platform::kUsbHubInterface).at(0).path);
    // Each open hub handle is counted until it is closed.
    EXPECT_EQ(ports->OpenHubHandles(), 1u);
    platform::HubPorts().Close(root);
    EXPECT_EQ(ports->OpenHubHandles(), 0u);
    EXPECT_EQ(dock->Violations().Count(sim::ViolationKind::InvalidPortHandle), 0u);
    // A second close of the same handle is logged as an InvalidPortHandle violation.
    platform::HubPorts().Close(root);
    EXPECT_EQ(dock->Violations().Count(sim::ViolationKind::InvalidPortHandle), 1u);
    uint8_t count = 0;
    // The closed handle no longer works, and a path that names no hub fails to open.
    EXPECT_FALSE(platform::HubPorts().PortCount(root, count));
    EXPECT_EQ(platform::HubPorts().Open("\\\\?\\usb#vid_f1a8&pid_9999#x#{f18a0e88-c30c-11d0-8815-00a0c906bed8}"),
              platform::kInvalidHub);
}

}  // namespace
