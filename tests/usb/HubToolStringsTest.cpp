#include "usb/HubToolStrings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "PortDockFixture.h"
#include "usb/FixedText.h"
#include "usb/HubPortQueries.h"

namespace {

using sim::UsbSide;
using usb_test::PortDockTest;

class HubToolStringsTest : public PortDockTest {
protected:
    void SetUp() override { Build(usb_test::TestDock()); }
    void TearDown() override { EXPECT_EQ(ports->OpenHubHandles(), 0u); }

    int Discover() { return kvi::GetHubInfobyToolString(*records); }

    // The record of a hub side; null when discovery left it out.
    const kvi::HubToolStringRecord* RecordOf(size_t hub, UsbSide side) const {
        const std::string& id = HubNode(hub, side).instanceId;
        for (const kvi::HubToolStringRecord& r : *records) {
            if (kvi::FixedText(r.InstanceId) == id) return &r;
        }
        return nullptr;
    }

    std::unique_ptr<std::array<kvi::HubToolStringRecord, 32>> records =
        std::make_unique<std::array<kvi::HubToolStringRecord, 32>>();
};

// Every side of every hub of the dock is found and read from its parent's port, with the strings
// of its own speed.
TEST_F(HubToolStringsTest, ReadsEveryHubOfTheDockOnBothSides) {
    ASSERT_EQ(Discover(), 5);
    struct Case {
        size_t hub;
        UsbSide side;
        uint16_t bcdUsb;
        std::string staticText;
        std::string dynamicText;
        std::string firmware;
        std::string vendor;
    };
    const std::string top = "35869001646901" "5869001";
    const std::string reader = "25906001680701" "5869001";
    const Case cases[] = {
        {0, UsbSide::Usb3, 0x0310, top, "0010000008", "TOP FW 1.2", "100000000000100"},
        {0, UsbSide::Usb2, 0x0210, top, "0010000008", "TOP FW 1.2", "100000000000100"},
        {1, UsbSide::Usb3, 0x0310, reader, "001000000000", "READER FW", ""},  // static version '2': no vendor string
        {1, UsbSide::Usb2, 0x0210, reader, "001000000000", "READER FW", ""},
        {2, UsbSide::Usb3, 0x0310, top, "0010000008", "KV FW 1.00", "100000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hub " << c.hub << (c.side == UsbSide::Usb3 ? " USB 3" : " USB 2"));
        const kvi::HubToolStringRecord* r = RecordOf(c.hub, c.side);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(kvi::FixedText(r->InterfacePath), ports->HubInterfacePath(c.hub, c.side));
        EXPECT_EQ(kvi::FixedText(r->DriverKey), HubNode(c.hub, c.side).driverKey);
        EXPECT_EQ(r->BcdUsb(), c.bcdUsb);
        EXPECT_EQ(r->DeviceDescriptor[4], 0x09);
        EXPECT_EQ(kvi::FixedText(r->StaticString), c.staticText);
        EXPECT_EQ(kvi::FixedText(r->DynamicString), c.dynamicText);
        EXPECT_EQ(kvi::FixedText(r->FirmwareString), c.firmware);
        EXPECT_EQ(kvi::FixedText(r->VendorString), c.vendor);
    }
    // The static and dynamic strings were asked for by the speed of each side.
    for (const sim::PortRequestEntry& request : ports->Requests()) {
        if (request.query != sim::PortQuery::Descriptor || request.setup.value >> 8 != 3) continue;
        const int device = Tree().Node(request.hubNode).ports.at(request.port - 1);
        const uint8_t index = static_cast<uint8_t>(request.setup.value);
        const bool usb3 = Tree().Node(device).side == UsbSide::Usb3;
        if (index == 0x81 || index == 0x82) {
            EXPECT_FALSE(usb3);
        }
        if (index == 0x84 || index == 0x85) {
            EXPECT_TRUE(usb3);
        }
    }
}

TEST_F(HubToolStringsTest, PassesOverRootHubsAndForeignHubs) {
    auto d = usb_test::TestDock();
    d.hubs.push_back(sim::HubDescription::Usb2Only(0x40, usb_test::Part()));
    d.hubs[3].usb2->vid = 0x8087;  // a rate-matching hub of another maker
    d.hubs[3].strings.identity.clear();
    d.hubs.push_back(sim::HubDescription::Usb2Only(0x41, usb_test::Part()));
    d.hubs[4].usb2->pid = 0x0608;  // the maker's own product that is never a dock hub
    Build(d);
    EXPECT_EQ(Discover(), 5);
    EXPECT_EQ(RecordOf(3, UsbSide::Usb2), nullptr);
    EXPECT_EQ(RecordOf(4, UsbSide::Usb2), nullptr);
    for (const kvi::HubToolStringRecord& r : *records)
        EXPECT_EQ(kvi::FixedText(r.InstanceId).find("ROOT"), std::string_view::npos);
}

TEST_F(HubToolStringsTest, NoneIsTheDocksWhenNoHubNamesItself) {
    auto d = usb_test::TestDock();
    for (sim::HubDescription& hub : d.hubs) hub.strings.identity = "KV 3.1 Hub ";
    Build(d);
    EXPECT_EQ(Discover(), 0);
    // Pass 1 found them; each keeps only its descriptor.
    const kvi::HubToolStringRecord* r = RecordOf(0, UsbSide::Usb3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->BcdUsb(), 0x0310);
    EXPECT_EQ(kvi::FixedText(r->StaticString), "");
}

TEST_F(HubToolStringsTest, OneBrokenHubDoesNotHideTheOthers) {
    // Hub 1's USB 2 side sends a static string whose length byte says more than it sends.
    ports->InjectFault(sim::PortFault::DescriptorByte(1, UsbSide::Usb2, 3, 0x81, 0, 60));
    // Hub 2 reports a driver key too long for any record: it is never met.
    sim::PortFault longKey;
    longKey.hub = 2;
    longKey.side = UsbSide::Usb3;
    longKey.query = sim::PortQuery::DriverKeyName;
    longKey.kind = sim::PortFaultKind::LongName;
    longKey.value = 400;
    ports->InjectFault(longKey);
    // A failed static-string read leaves hub 0's USB 2 side unidentified, not with stale text.
    ports->InjectFault(sim::PortFault::FailedDescriptor(0, UsbSide::Usb2, 3, 0x81));

    ASSERT_EQ(Discover(), 5);
    EXPECT_EQ(kvi::FixedText(RecordOf(1, UsbSide::Usb2)->StaticString), "");
    EXPECT_EQ(kvi::FixedText(RecordOf(1, UsbSide::Usb2)->FirmwareString), "");
    EXPECT_EQ(RecordOf(1, UsbSide::Usb2)->BcdUsb(), 0x0210);
    EXPECT_EQ(RecordOf(2, UsbSide::Usb3)->BcdUsb(), 0);  // never met on its parent's port
    EXPECT_EQ(kvi::FixedText(RecordOf(0, UsbSide::Usb2)->StaticString), "");
    EXPECT_EQ(kvi::FixedText(RecordOf(0, UsbSide::Usb2)->FirmwareString), "TOP FW 1.2");
    EXPECT_EQ(kvi::FixedText(RecordOf(1, UsbSide::Usb3)->FirmwareString), "READER FW");
}

TEST_F(HubToolStringsTest, TextsTooLongForARecordSkipTheHub) {
    auto d = usb_test::TestDock();
    // An instance ID whose interface path cannot fit 260 bytes (the platform's detail would).
    d.hubs[2].usb3->instanceId = std::string(230, 'A');
    Build(d);
    EXPECT_EQ(Discover(), 4);
    EXPECT_EQ(RecordOf(2, UsbSide::Usb3), nullptr);
    for (const kvi::HubToolStringRecord& r : *records) {
        EXPECT_EQ(r.InstanceId[259], 0);
        EXPECT_EQ(r.InterfacePath[259], 0);
    }
}

TEST_F(HubToolStringsTest, ByVendorIdReadsOneStringIntoTheStaticField) {
    auto d = usb_test::TestDock();
    d.hubs.push_back(sim::HubDescription::Usb2Only(0x40, usb_test::Part()));
    d.hubs[3].usb2->vid = 0x8087;
    d.hubs[3].strings.identity.clear();
    Build(d);
    EXPECT_EQ(kvi::GetHubInfobyVID(0xF1A8, 0x83, *records), 5);
    EXPECT_EQ(kvi::FixedText(RecordOf(1, UsbSide::Usb3)->StaticString), "READER FW");
    EXPECT_EQ(kvi::FixedText(RecordOf(1, UsbSide::Usb3)->DynamicString), "");
    EXPECT_EQ(RecordOf(3, UsbSide::Usb2), nullptr);

    // The foreign hub answers no vendor string: found, with an empty static string.
    EXPECT_EQ(kvi::GetHubInfobyVID(0x8087, 0x83, *records), 1);
    EXPECT_EQ(kvi::FixedText((*records)[0].StaticString), "");
    EXPECT_EQ((*records)[0].DeviceDescriptor[8], 0x87);
    EXPECT_EQ(kvi::GetHubInfobyVID(0x1234, 0x83, *records), 0);
}

TEST_F(HubToolStringsTest, LooksForTheKnownDevicesAtFullSpeed) {
    EXPECT_FALSE(kvi::GetHubInfoforUsbSpeed());
    auto d = usb_test::TestDock();
    sim::PortDevice slow;
    slow.port = 2;
    slow.pid = 0x0610;
    slow.bcdUsb = 0x0110;
    d.hubs[0].portDevices.push_back(slow);
    Build(d);
    EXPECT_TRUE(kvi::GetHubInfoforUsbSpeed());
}

}  // namespace

namespace {

// The Linux machine's own host has no hub driver: discovery finds nothing and nothing aborts.
TEST(HubToolStringsOnTheSystemHost, FindsNothing) {
    platform::ScopedHost host(platform::SystemHost());
    auto records = std::make_unique<std::array<kvi::HubToolStringRecord, 32>>();
    EXPECT_EQ(kvi::GetHubInfobyToolString(*records), 0);
    EXPECT_EQ(kvi::GetHubInfobyVID(0xF1A8, 0x83, *records), 0);
    EXPECT_FALSE(kvi::GetHubInfoforUsbSpeed());
    std::array<platform::PortConnection, 8> connections;
    EXPECT_EQ(kvi::GetHubPortConnections("\\\\?\\usb#root_hub30", connections), 0);
}

}  // namespace
