// The dock's HID view: the interfaces it lists, the strict framing of a request over feature
// reports, refusals, and handles that die when their hub re-enumerates.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Host.h"
#include "sim/host/VirtualClock.h"
#include "sim/views/DockHidView.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a 65-byte feature report whose byte 0, the report ID, stays zero and whose bytes 1 to 8
// hold a USB setup packet: request type, request, then value, index and length, each low byte
// first. For example, value 0x0004 puts 0x04 in byte 3 and 0x00 in byte 4.
Bytes SetupReport(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
    Bytes r(65, 0);
    r[1] = type;
    r[2] = request;
    r[3] = static_cast<uint8_t>(value);
    r[4] = static_cast<uint8_t>(value >> 8);
    r[5] = static_cast<uint8_t>(index);
    r[6] = static_cast<uint8_t>(index >> 8);
    r[7] = static_cast<uint8_t>(length);
    r[8] = static_cast<uint8_t>(length >> 8);
    return r;
}

// A 65-byte data report whose payload follows the zero report ID; bytes not given stay zero.
Bytes Data(std::initializer_list<uint8_t> bytes) {
    Bytes r(65, 0);
    std::copy(bytes.begin(), bytes.end(), r.begin() + 1);
    return r;
}

class DockHidViewTest : public ::testing::Test {
protected:
    // The members initialise in declaration order, so clock exists before m_host installs a host
    // holding its address, and that host is in place before the dock and view are built.
    DockHidViewTest() : m_host(Host()) {
        sim::DockDescription d;
        d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, sim::SpiFlashPart::Typical("p", 0xC8, 0x40, 0x15, 0x200000)));
        d.hubs.push_back(sim::HubDescription::Twin(0x32, 0x22, sim::SpiFlashPart::Typical("p", 0xC8, 0x40, 0x15, 0x200000)));
        // Only hub 1 gets an HID interface, so it alone is listed, and the handle opened below
        // reaches it.
        d.hubs[1].hid = sim::HidInterfaceDescription{};
        d.hubs[1].hid->interfaceTag = "mi_01";
        settings.hubBootSource = sim::HubBootSource::Description;
        dock = std::make_unique<sim::VirtualDock>(d, settings);
        view = std::make_unique<sim::DockHidView>(*dock);
        handle = view->Open(view->PathOf(1));
    }
    platform::Host Host() {
        platform::Host h;
        h.clock = &clock;
        return h;
    }
    bool Set(const Bytes& report) { return view->SetFeature(handle, report); }
    bool Get(Bytes& report) {
        // Each fetch starts from a zeroed report of the feature report length.
        report.assign(65, 0);
        return view->GetFeature(handle, report);
    }

    sim::VirtualClock clock;
    platform::ScopedHost m_host;
    sim::DockModelSettings settings;
    std::unique_ptr<sim::VirtualDock> dock;
    std::unique_ptr<sim::DockHidView> view;
    platform::HidHandle handle = platform::kInvalidHid;
};

TEST_F(DockHidViewTest, OnlyHubsDescribedWithAnInterfaceAreListedAndOpen) {
    std::vector<std::string> paths;
    ASSERT_TRUE(view->PresentInterfaces(paths));
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], "\\\\?\\hid#vid_f1a8&pid_0102&mi_01#8&2f1d0501&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    ASSERT_NE(handle, platform::kInvalidHid);
    // A path naming no described interface fails to open and leaves kErrorFileNotFound as the last
    // error.
    EXPECT_EQ(view->Open("\\\\?\\hid#vid_f1a8&pid_0102&mi_00#other"), platform::kInvalidHid);
    EXPECT_EQ(view->LastError(), platform::kErrorFileNotFound);
    platform::HidAttributes attributes;
    platform::HidCapabilities caps;
    ASSERT_TRUE(view->Attributes(handle, attributes));
    ASSERT_TRUE(view->Capabilities(handle, caps));
    EXPECT_EQ(attributes.vendorId, 0xF1A8);
    EXPECT_EQ(attributes.productId, 0x0102);
    EXPECT_EQ(attributes.versionNumber, 0x0100);
    EXPECT_EQ(caps.usagePage, 0x14);
    EXPECT_EQ(caps.usage, 0x01);
    EXPECT_EQ(caps.featureReportLength, 65);
}

TEST_F(DockHidViewTest, AnOutRequestRunsWhenItsDataAreCompleteAndItsClosingGetTellsTheVerdict) {
    Bytes reply;
    // An OUT request (type 0x40) that announces 2 data bytes: the setup alone runs nothing, so a
    // get at this point is refused with the configured error.
    ASSERT_TRUE(Set(SetupReport(0x40, 0x73, 0x0004, 0x0010, 2)));
    EXPECT_FALSE(Get(reply)) << "its data are still awaited";
    EXPECT_EQ(view->LastError(), settings.hidRefusedReportError);
    // Once both data bytes have arrived the request runs, writing them to consecutive registers of
    // hub 1 from 0x10 on.
    ASSERT_TRUE(Set(Data({0x12, 0x34})));
    EXPECT_EQ(dock->Hub(1).Register(0x10), 0x12);
    EXPECT_EQ(dock->Hub(1).Register(0x11), 0x34);
    EXPECT_EQ(dock->Hub(0).Register(0x10), 0x00) << "the other hub is not reached";
    // The closing get reports the verdict and consumes it.
    EXPECT_TRUE(Get(reply));
    EXPECT_FALSE(Get(reply)) << "nothing is pending any more";
    // A request the hub refuses: its closing get fails.
    ASSERT_TRUE(Set(SetupReport(0x40, 0x73, 0x0077, 0x0010, 0)));
    EXPECT_FALSE(Get(reply));
    // The dock logs both requests: the first as sent through HID with its data, the second as
    // failed.
    const auto requests = dock->UsbRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].viaHid);
    EXPECT_EQ(requests[0].dataOut, (Bytes{0x12, 0x34}));
    EXPECT_FALSE(requests[1].ok);
}

TEST_F(DockHidViewTest, AnInReplyComesInSlicesInOrderAndARefusedOneFailsAtItsSetup) {
    // Registers 0x100 to 0x13F hold 0 to 63, so each reply byte shows its own offset.
    for (uint16_t r = 0; r < 64; ++r) dock->Hub(1).SetRegister(static_cast<uint16_t>(0x100 + r), static_cast<uint8_t>(r));
    Bytes reply;
    // An IN request (type 0xC0) for 64 bytes fills one reply slice, with register 0x100 at byte 1
    // and 0x13F at byte 64.
    ASSERT_TRUE(Set(SetupReport(0xC0, 0x72, 0x0004, 0x0100, 64)));
    ASSERT_TRUE(Get(reply));
    EXPECT_EQ(reply[1], 0);
    EXPECT_EQ(reply[64], 63);
    EXPECT_FALSE(Get(reply)) << "one slice only";
    // A refused IN request fails at its setup report, and nothing can be fetched.
    EXPECT_FALSE(Set(SetupReport(0xC0, 0x72, 0x0077, 0x0100, 1)));
    EXPECT_FALSE(Get(reply));
}

TEST_F(DockHidViewTest, AReportOfAnotherLengthFailsAndHandlesDieWhenTheirHubReEnumerates) {
    // 64 bytes is one short of the 65-byte feature report length, so the report is refused with
    // kErrorInvalidParameter.
    EXPECT_FALSE(view->SetFeature(handle, Bytes(64, 0)));
    EXPECT_EQ(view->LastError(), platform::kErrorInvalidParameter);
    ASSERT_TRUE(Set(SetupReport(0x40, 0x73, 0x0004, 0x0010, 1)));
    // Re-enumerating hub 1 while a request waits for its data invalidates the handle, so the data
    // byte is refused as sent to a disconnected device.
    dock->Reattach(1);
    EXPECT_FALSE(Set(Data({0x55})));
    EXPECT_EQ(view->LastError(), platform::kErrorDeviceNotConnected);
    handle = view->Open(view->PathOf(1));
    Bytes reply;
    EXPECT_FALSE(Get(reply)) << "the request in progress was dropped";
    ASSERT_TRUE(Set(SetupReport(0x40, 0x73, 0x0004, 0x0010, 1)));
    ASSERT_TRUE(Set(Data({0x55})));
    EXPECT_TRUE(Get(reply));
    EXPECT_EQ(dock->Hub(1).Register(0x10), 0x55);
    // Once the dock is off the bus no interface is listed, and the handle stops working.
    dock->Disconnect();
    std::vector<std::string> paths;
    ASSERT_TRUE(view->PresentInterfaces(paths));
    EXPECT_TRUE(paths.empty());
    EXPECT_FALSE(Set(SetupReport(0x40, 0x73, 0x0004, 0x0010, 0)));
}

}  // namespace
