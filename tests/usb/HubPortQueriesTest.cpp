/*
 * Tests the hub port queries against the simulated dock of the fixture. The queries cover vendor
 * and plain string descriptors, the BOS descriptor and its container ID, companion paths, driver
 * keys, port connection records, the first interface class, and Billboard port lookup. Hub handles
 * come from Open, which keeps a ScopedHub alive until TearDown. TearDown then requires the
 * simulated ports to report no open handle, so every query must close any hub it opens itself.
 * Injected port faults drive the error cases. Buffers are pre-filled with a marker byte, so each
 * test can see exactly what a failure writes.
 */
#include "usb/HubPortQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "PortDockFixture.h"
#include "usb/FixedText.h"

namespace {

using sim::UsbSide;
using usb_test::PortDockTest;

// Stops at the first NUL or at the end of the field, so an unterminated field is never read past
// its size.
std::string Text(std::span<const char> field) {
    return std::string(field.data(), strnlen(field.data(), field.size()));
}

// The hub ports of one test: a hub opened by the fixture's dock and kept open.
class HubPortQueriesTest : public PortDockTest {
protected:
    void SetUp() override { Build(usb_test::TestDock()); }
    // The fixture's own hubs are closed first, so any handle still counted belongs to a query.
    void TearDown() override {
        for (auto& hub : opened) hub.reset();
        EXPECT_EQ(ports->OpenHubHandles(), 0u) << "a query left a hub open";
    }

    // The ScopedHub is kept in opened, so the returned handle stays valid until TearDown. EXPECT
    // rather than ASSERT still returns a handle when the open fails.
    platform::HubHandle Open(const std::string& path) {
        opened.push_back(std::make_unique<kvi::ScopedHub>(path));
        EXPECT_TRUE(opened.back()->IsOpen()) << path;
        return opened.back()->Handle();
    }
    // The parent of a hub side, opened.
    platform::HubHandle ParentOf(size_t hub, UsbSide side) { return Open(ParentPath(hub, side)); }
    // Node 1 of the topology is the root hub, which the connection test below also reads.
    platform::HubHandle Root() { return Open(sim::UsbTopology::InterfacePath(Tree().Node(1).linkName)); }

    // Pre-fills the buffer with 'S' and returns nullopt on failure. On success it returns the text
    // up to the first NUL.
    std::optional<std::string> KvString(size_t hub, UsbSide side, uint8_t index) {
        char buffer[64];
        std::memset(buffer, 'S', sizeof buffer);
        if (!kvi::GetKVStringDescriptor(ParentOf(hub, side), PortOf(hub, side), index, buffer)) return std::nullopt;
        return Text(buffer);
    }

    // Descriptor type 3 is the USB string descriptor. The fault rewrites the byte at offset in the
    // reply for string index.
    void InjectStringByte(size_t hub, UsbSide side, uint8_t index, uint32_t offset, uint8_t value) {
        ports->InjectFault(sim::PortFault::DescriptorByte(hub, side, 3, index, offset, value));
    }

    std::vector<std::unique_ptr<kvi::ScopedHub>> opened;
};

TEST_F(HubPortQueriesTest, ReadsTheVendorStringsOfEveryHubSide) {
    struct Case {
        size_t hub;
        UsbSide side;
        uint8_t index;
        std::string text;
    };
    // The texts are compared exactly, so a query must drop no character and add none.
    const Case cases[] = {
        {0, UsbSide::Usb3, 0x80, "KV 3.1 Hub"},
        {0, UsbSide::Usb2, 0x81, "35869001646901" "5869001"},
        {0, UsbSide::Usb3, 0x84, "35869001646901" "5869001"},
        {0, UsbSide::Usb2, 0x82, "0010000008"},
        {0, UsbSide::Usb3, 0x83, "TOP FW 1.2"},
        {0, UsbSide::Usb3, 0x86, "100000000000100"},
        {1, UsbSide::Usb2, 0x81, "25906001680701" "5869001"},
        {1, UsbSide::Usb3, 0x85, "001000000000"},
        {1, UsbSide::Usb2, 0x83, "READER FW"},
        {2, UsbSide::Usb3, 0x80, "CY 3.1 Hub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hub " << c.hub << " index " << std::hex << int(c.index));
        EXPECT_EQ(KvString(c.hub, c.side, c.index), c.text);
    }
    // Each string request waits 5 ms, in virtual time.
    EXPECT_EQ(clock.SleptMs(), 5u * std::size(cases));
}

// The request's wValue carries descriptor type 3 in its high byte and the index in its low byte.
// Only 0x46 and 0x83 are asked for with 64 bytes; the other indexes are asked for with 16.
TEST_F(HubPortQueriesTest, AsksSixteenBytesForTheShortStrings) {
    for (uint8_t index : {0x45, 0x47, 0x4E, 0x46, 0x83}) {
        ports->ClearRequests();
        KvString(0, UsbSide::Usb3, index);
        const std::vector<sim::PortRequestEntry> requests = ports->Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].setup.value, 0x0300 | index);
        EXPECT_EQ(requests[0].setup.length, index == 0x46 || index == 0x83 ? 64 : 16) << int(index);
    }
}

// A string descriptor of only its two header bytes holds no characters.
TEST_F(HubPortQueriesTest, AnEmptyStringFailsWithTheBufferCleared) {
    // With an empty firmware text, the hub answers with the 2-byte header alone. The call fails
    // and zeroes all 64 bytes of the buffer.
    auto d = usb_test::TestDock();
    d.hubs[0].strings.firmware = "";
    Build(d);
    char buffer[64];
    std::memset(buffer, 'S', sizeof buffer);
    EXPECT_FALSE(kvi::GetKVStringDescriptor(ParentOf(0, UsbSide::Usb3), PortOf(0, UsbSide::Usb3), 0x83, buffer));
    EXPECT_TRUE(std::all_of(buffer, buffer + 64, [](char c) { return c == 0; }));
}

// 40 characters announce 82 bytes; the 64 that a request of 64 gets hold 31 characters.
TEST_F(HubPortQueriesTest, ALongStringKeepsTheCharactersThatArrived) {
    // Trace: 40 characters take 2 + 80 = 82 bytes. A request of 64 bytes receives 64, and after
    // the 2-byte header that leaves 62 bytes, or 31 characters.
    auto d = usb_test::TestDock();
    d.hubs[0].strings.firmware = std::string(40, 'F');
    Build(d);
    EXPECT_EQ(KvString(0, UsbSide::Usb2, 0x83), std::string(31, 'F'));
}

// Every length-byte error clears the buffer. A wrong descriptor type at offset 1 fails while
// leaving the buffer untouched.
TEST_F(HubPortQueriesTest, AMalformedStringIsAnErrorNeverAnOverRead) {
    struct Case {
        const char* what;
        uint32_t offset;
        uint8_t value;
        bool bufferCleared;
    };
    // "TOP FW 1.2": 10 characters, 22 bytes.
    const Case cases[] = {
        {"length byte beyond what arrived", 0, 40, true},
        {"length byte beyond the whole request", 0, 200, true},
        {"length byte below the header", 0, 1, true},
        {"length byte zero", 0, 0, true},
        {"odd length byte", 0, 21, true},
        {"not a string descriptor", 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Faults stay injected until cleared, so each case starts from a clean set.
        ports->ClearFaults();
        InjectStringByte(0, UsbSide::Usb3, 0x83, c.offset, c.value);
        char buffer[64];
        std::memset(buffer, 'S', sizeof buffer);
        EXPECT_FALSE(kvi::GetKVStringDescriptor(ParentOf(0, UsbSide::Usb3), PortOf(0, UsbSide::Usb3), 0x83, buffer));
        EXPECT_EQ(buffer[0], c.bufferCleared ? 0 : 'S');
    }
    // A device that cuts its reply short, or sends one byte.
    for (uint32_t bytes : {1u, 9u}) {
        ports->ClearFaults();
        sim::PortFault cut;
        cut.hub = 0;
        cut.side = UsbSide::Usb3;
        cut.descriptorType = 3;
        cut.kind = sim::PortFaultKind::ShortReply;
        cut.value = bytes;
        ports->InjectFault(cut);
        EXPECT_EQ(KvString(0, UsbSide::Usb3, 0x83), std::nullopt) << bytes;
    }
    // With the faults cleared, the same string reads in full, so the failures came from the faults
    // alone.
    ports->ClearFaults();
    EXPECT_EQ(KvString(0, UsbSide::Usb3, 0x83), "TOP FW 1.2");
}

// The plain-text reader fills a 255-byte field and leaves its last byte as a NUL.
TEST_F(HubPortQueriesTest, ReadsPlainTextsIntoTheTextField) {
    char text[255];
    std::memset(text, 'Z', sizeof text);
    const platform::HubHandle parent = ParentOf(0, UsbSide::Usb2);
    ASSERT_TRUE(kvi::GetStringDescriptorText(parent, PortOf(0, UsbSide::Usb2), 2, text));
    EXPECT_EQ(Text(text), "KV Hub");
    EXPECT_EQ(text[254], 0);

    // Any failure leaves the buffer as it was.
    std::memset(text, 'Z', sizeof text);
    // An absent index, an odd length byte of 31, and a descriptor type rewritten to 0x21 all fail.
    // Unlike the vendor-string reader, it writes nothing to the buffer on these failures.
    EXPECT_FALSE(kvi::GetStringDescriptorText(parent, PortOf(0, UsbSide::Usb2), 9, text));  // no such string
    InjectStringByte(0, UsbSide::Usb2, 1, 0, 31);
    EXPECT_FALSE(kvi::GetStringDescriptorText(parent, PortOf(0, UsbSide::Usb2), 1, text));
    InjectStringByte(0, UsbSide::Usb2, 2, 1, 0x21);
    EXPECT_FALSE(kvi::GetStringDescriptorText(parent, PortOf(0, UsbSide::Usb2), 2, text));
    EXPECT_TRUE(std::all_of(text, text + 255, [](char c) { return c == 'Z'; }));
}

// The BOS descriptor (type 0x0F) is read in two steps. A 5-byte probe comes first, then a request
// for the announced total length, and the result's size equals its byte 2.
TEST_F(HubPortQueriesTest, ReadsTheWholeBosDescriptorAndItsContainerId) {
    const platform::HubHandle parent = ParentOf(0, UsbSide::Usb3);
    const uint32_t port = PortOf(0, UsbSide::Usb3);
    std::optional<std::vector<uint8_t>> bos = kvi::GetBosDescriptor(parent, port);
    ASSERT_TRUE(bos.has_value());
    EXPECT_EQ(bos->size(), size_t{(*bos)[2]});
    EXPECT_EQ((*bos)[1], 0x0F);
    const std::vector<sim::PortRequestEntry> requests = ports->Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2].setup.length, 5);
    EXPECT_EQ(requests.back().setup.length, bos->size());

    // "{7D0C4A52-3E19-4B8F-9A61-000000000000}", the filter driver's container ID of hub 0.
    const uint8_t expected[16] = {0x52, 0x4A, 0x0C, 0x7D, 0x19, 0x3E, 0x8F, 0x4B, 0x9A, 0x61, 0, 0, 0, 0, 0, 0};
    // The ID is pre-filled with 0xEE, so the comparison proves that all 16 bytes were written.
    uint8_t id[16];
    std::memset(id, 0xEE, sizeof id);
    ASSERT_TRUE(kvi::GetContainerIdFromBos(port, parent, id));
    EXPECT_EQ(std::memcmp(id, expected, 16), 0);
    // The USB 2 side of the hub carries the same container ID.
    ASSERT_TRUE(kvi::GetContainerIdFromBos(PortOf(0, UsbSide::Usb2), ParentOf(0, UsbSide::Usb2), id));
    EXPECT_EQ(std::memcmp(id, expected, 16), 0);
    // A card reader has no BOS descriptor.
    const platform::HubHandle reader = Open(sim::UsbTopology::InterfacePath(HubNode(1, UsbSide::Usb2).linkName));
    EXPECT_FALSE(kvi::GetBosDescriptor(reader, 3).has_value());
    EXPECT_FALSE(kvi::GetContainerIdFromBos(3, reader, id));
    EXPECT_TRUE(std::all_of(id, id + 16, [](uint8_t b) { return b == 0; }));
}

TEST_F(HubPortQueriesTest, ABrokenBosDescriptorGivesNothing) {
    const platform::HubHandle parent = ParentOf(0, UsbSide::Usb3);
    const uint32_t port = PortOf(0, UsbSide::Usb3);
    struct Case {
        const char* what;
        sim::PortFault fault;
        bool bosRead;  // the descriptor itself still reads; only its capabilities are broken
    };
    // Cuts the BOS reply to 20 bytes, fewer than the total the probe announces.
    sim::PortFault cut;
    cut.hub = 0;
    cut.side = UsbSide::Usb3;
    cut.descriptorType = 0x0F;
    cut.kind = sim::PortFaultKind::ShortReply;
    cut.value = 20;
    // With times = 1, the fault rewrites the total only in the first reply, the probe. The probe
    // and the full read then disagree.
    sim::PortFault probeLies = sim::PortFault::DescriptorByte(0, UsbSide::Usb3, 0x0F, 0, 2, 30);
    probeLies.times = 1;
    auto byte = [](uint32_t offset, uint8_t value) {
        return sim::PortFault::DescriptorByte(0, UsbSide::Usb3, 0x0F, 0, offset, value);
    };
    // Cases with bosRead true return the raw descriptor. Their container ID search still fails
    // while walking the capabilities.
    const Case cases[] = {
        {"fewer bytes than wTotalLength", cut, false},
        {"wTotalLength of 4", byte(2, 4), false},
        {"a probe that announces another total", probeLies, false},
        {"a capability of length 0", byte(5, 0), true},
        {"a capability past the end", byte(5, 200), true},
        {"a container ID capability cut to 19 bytes", byte(22, 19), true},
        {"no container ID among the capabilities", byte(4, 2), true},
        {"a BOS header longer than the set", byte(0, 250), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ports->ClearFaults();
        ports->InjectFault(c.fault);
        EXPECT_EQ(kvi::GetBosDescriptor(parent, port).has_value(), c.bosRead);
        // GetBosDescriptor has already used up the one-shot fault, so it is injected again for the
        // container ID call.
        if (c.fault.times != 0) ports->InjectFault(c.fault);
        uint8_t id[16];
        std::memset(id, 0xEE, sizeof id);
        // Every broken form must fail, and each failure zeroes the ID.
        EXPECT_FALSE(kvi::GetContainerIdFromBos(port, parent, id));
        EXPECT_TRUE(std::all_of(id, id + 16, [](uint8_t b) { return b == 0; }));
    }
}

// For the top hub, each side's companion is the other side's interface path.
TEST_F(HubPortQueriesTest, TheCompanionPathIsTheTwinsInterfacePath) {
    char path[260];
    // The top hub hangs on a root port: user-connectable, its companion is the other side.
    std::memset(path, 'P', sizeof path);
    EXPECT_TRUE(kvi::GetPortCompanionPath(ParentOf(0, UsbSide::Usb3), PortOf(0, UsbSide::Usb3), path));
    EXPECT_EQ(kvi::FixedText(path), ports->HubInterfacePath(0, UsbSide::Usb2));
    EXPECT_TRUE(kvi::GetPortCompanionPath(ParentOf(0, UsbSide::Usb2), PortOf(0, UsbSide::Usb2), path));
    EXPECT_EQ(kvi::FixedText(path), ports->HubInterfacePath(0, UsbSide::Usb3));
    // Hub 1 hangs on an internal port of the top hub.
    EXPECT_FALSE(kvi::GetPortCompanionPath(ParentOf(1, UsbSide::Usb2), PortOf(1, UsbSide::Usb2), path));
    EXPECT_EQ(kvi::FixedText(path), ports->HubInterfacePath(1, UsbSide::Usb3));
}

// Hub 2's own port has no companion. The call succeeds but writes nothing to the path.
TEST_F(HubPortQueriesTest, APortWithoutCompanionLeavesThePathUnchanged) {
    // Hub 2 has no USB 2 side: its own ports have no companion.
    const platform::HubHandle hub2 = Open(ports->HubInterfacePath(2, UsbSide::Usb3));
    char path[260];
    std::memset(path, 'P', sizeof path);
    EXPECT_TRUE(kvi::GetPortCompanionPath(hub2, 1, path));
    EXPECT_TRUE(std::all_of(path, path + 260, [](char c) { return c == 'P'; }));

    // A companion name that would not fit, or unreadable connector properties: unchanged too.
    sim::PortFault longName;
    // A 256-character companion name does not fit in the path. The call still reports success and
    // leaves the path unchanged.
    longName.query = sim::PortQuery::ConnectionName;
    longName.kind = sim::PortFaultKind::LongName;
    longName.value = 256;
    ports->InjectFault(longName);
    EXPECT_TRUE(kvi::GetPortCompanionPath(ParentOf(0, UsbSide::Usb3), PortOf(0, UsbSide::Usb3), path));
    // The long-name fault stays injected alongside this one. With the connector query failing, the
    // call returns false and the path keeps all its 'P' bytes.
    sim::PortFault noConnector;
    noConnector.query = sim::PortQuery::Connector;
    ports->InjectFault(noConnector);
    EXPECT_FALSE(kvi::GetPortCompanionPath(ParentOf(0, UsbSide::Usb3), PortOf(0, UsbSide::Usb3), path));
    EXPECT_TRUE(std::all_of(path, path + 260, [](char c) { return c == 'P'; }));
}

// The key must equal the tree's driverKey. Both an empty port and a port number beyond the hub
// give nullopt.
TEST_F(HubPortQueriesTest, TheDriverKeyIsTheTreesDriverKey) {
    const platform::HubHandle parent = ParentOf(1, UsbSide::Usb3);
    EXPECT_EQ(kvi::GetPortDriverKeyName(parent, PortOf(1, UsbSide::Usb3)), HubNode(1, UsbSide::Usb3).driverKey);
    EXPECT_EQ(kvi::GetPortDriverKeyName(parent, 4), std::nullopt);  // nothing connected
    EXPECT_EQ(kvi::GetPortDriverKeyName(parent, 9), std::nullopt);  // no such port
}

// The root hub has 16 ports, but at most 8 records are filled, in order from port 1. Only port 2
// is connected in that range. Byte 10 of a USB device descriptor is the low byte of idProduct.
TEST_F(HubPortQueriesTest, PortConnectionsStopAfterEightRecords) {
    std::array<platform::PortConnection, 8> records;
    // The root hub has 16 ports; the top hub's sides hang on ports 2 and 10.
    ASSERT_EQ(kvi::GetHubPortConnections(sim::UsbTopology::InterfacePath(Tree().Node(1).linkName), records), 8);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(records[i].port, i + 1);
        EXPECT_EQ(records[i].status, i + 1 == 2 ? platform::kDeviceConnected : platform::kNoDeviceConnected) << i;
    }
    EXPECT_TRUE(records[1].deviceIsHub);
    EXPECT_EQ(records[1].deviceDescriptor[10], 0x10);  // the USB 2 side's PID 0x0610

    // The reader hub reports 4 ports, and an unknown path gives 0 records.
    ASSERT_EQ(kvi::GetHubPortConnections(ports->HubInterfacePath(1, UsbSide::Usb2), records), 4);
    EXPECT_EQ(records[2].status, platform::kDeviceConnected);
    EXPECT_FALSE(records[2].deviceIsHub);
    EXPECT_EQ(kvi::GetHubPortConnections("\\\\?\\no such hub", records), 0);
}

// Port 3's first interface yields a packed class value, and an empty port yields 0. An interface
// length byte of 0 inside the configuration also yields 0.
TEST_F(HubPortQueriesTest, FindsTheFirstInterfaceClassAndTheBillboardFunction) {
    const platform::HubHandle readers = Open(ports->HubInterfacePath(1, UsbSide::Usb2));
    EXPECT_EQ(kvi::GetFirstInterfaceClass(readers, 3), 0x500608u);
    EXPECT_EQ(kvi::GetFirstInterfaceClass(readers, 1), 0u);  // nothing there
    sim::PortFault broken = sim::PortFault::DescriptorByte(1, UsbSide::Usb2, 2, 0, 9, 0);
    broken.functionPort = 3;  // the reader's own configuration, its interface's length byte
    ports->InjectFault(broken);
    EXPECT_EQ(kvi::GetFirstInterfaceClass(readers, 3), 0u);  // a descriptor of length 0 inside the set
    uint32_t port = 0;
    EXPECT_FALSE(kvi::FindBillboardPort(readers, port));

    // The old dock's hubs are closed before Build replaces the dock, and a Billboard function is
    // added on the top hub's port 4.
    auto d = usb_test::TestDock();
    d.hubs[0].portDevices.push_back(sim::PortDevice::Billboard(4, "{11111111-2222-3333-4444-555555555555}", 0x0203));
    opened.clear();
    Build(d);
    ASSERT_TRUE(kvi::FindBillboardPort(Open(ports->HubInterfacePath(0, UsbSide::Usb2)), port));
    EXPECT_EQ(port, 4u);
    port = 0;
    // The lookup finds the port from a lowercased instance ID. The USB 3 side's ID does not find
    // it, because the function hangs on the USB 2 side.
    std::string instanceId = HubNode(0, UsbSide::Usb2).instanceId;
    std::transform(instanceId.begin(), instanceId.end(), instanceId.begin(), ::tolower);
    ASSERT_TRUE(kvi::FindBillboardPortOfHub(port, instanceId));
    EXPECT_EQ(port, 4u);
    EXPECT_FALSE(kvi::FindBillboardPortOfHub(port, HubNode(0, UsbSide::Usb3).instanceId));
}

}  // namespace
