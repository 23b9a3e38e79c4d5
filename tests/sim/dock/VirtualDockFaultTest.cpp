// Fault injection: by request number, by kind of request or I/O control, and by hub; each fault
// kind as the caller sees it and as the hub does (executed or not).
#include <gtest/gtest.h>

#include "DockFixture.h"
#include "support/DockImages.h"

namespace {

using docktest::DockTest;
using docktest::TestPart;
namespace wire = dockwire;

class DockFaults : public DockTest {};

// One row per fault kind: the error the caller should see (worked out from the dock's settings),
// whether the faulted request costs the transfer time-out, and whether the dock stays gone
// afterwards.
struct KindCase {
    const char* name;
    sim::FaultKind kind;
    uint32_t (*error)(const sim::DockModelSettings&);
    bool costsTheTimeout;
    bool staysDisconnected;
};

TEST_F(DockFaults, EachKindFailsTheNumberedRequestWithoutExecutingIt) {
    const KindCase cases[] = {
        {"stall", sim::FaultKind::Stall, [](const sim::DockModelSettings& s) { return s.stallError; }, false, false},
        {"fail", sim::FaultKind::Fail, [](const sim::DockModelSettings&) { return platform::kErrorInvalidParameter; },
         false, false},
        {"timeout", sim::FaultKind::Timeout, [](const sim::DockModelSettings& s) { return s.timeoutError; }, true, false},
        {"disconnect", sim::FaultKind::Disconnect,
         [](const sim::DockModelSettings&) { return platform::kErrorDeviceNotConnected; }, false, true},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        BuildOneHub();
        // Request 2 is EnterIsp, because LeaveIsp below is request 1. Rule.error is set for every
        // kind, but only Fail reports it; the other kinds report errors taken from the settings.
        sim::FaultRule rule = sim::FaultRule::OnUsbRequest(2, c.kind);
        rule.error = platform::kErrorInvalidParameter;
        dock->InjectFault(rule);
        const uint64_t before = clock.TickMs();

        EXPECT_TRUE(LeaveIsp().ok);
        wire::Result second = EnterIsp();
        EXPECT_FALSE(second.ok);
        EXPECT_EQ(second.error, c.error(dock->Settings()));
        EXPECT_FALSE(dock->Hub(0).InIspMode()) << "the faulted request was not executed";
        // The first request is served (one transfer); the faulted one costs a transfer, its time-out,
        // or nothing when the dock is gone.
        const uint32_t transfer = dock->Settings().controlTransferMs;
        // Worked out: timeout costs transfer + transferTimeoutMs, disconnect costs transfer + 0,
        // and stall or fail cost two transfers.
        const uint32_t faulted = c.costsTheTimeout ? dock->Settings().transferTimeoutMs : c.staysDisconnected ? 0u : transfer;
        EXPECT_EQ(clock.TickMs() - before, transfer + faulted);
        EXPECT_EQ(dock->Requests().back().fault, sim::FaultKindName(c.kind));

        // A third request and a device-count query show whether the fault lasted. Only a
        // disconnect keeps later calls failing.
        wire::Result third = EnterIsp();
        wire::Result count = wire::Query(platform::Devices(), port, wire::kGetDeviceNum, 23);
        EXPECT_EQ(third.ok, !c.staysDisconnected);
        EXPECT_EQ(count.ok, !c.staysDisconnected);
        if (c.staysDisconnected) {
            EXPECT_EQ(third.error, platform::kErrorDeviceNotConnected);
            EXPECT_EQ(count.error, platform::kErrorDeviceNotConnected);
        }
    }
}

TEST_F(DockFaults, ShortReplyReturnsFewerBytesAndLeavesTheRestOfTheBuffer) {
    BuildOneHub();
    ASSERT_TRUE(EnterIsp().ok);
    Flash().Load(0x40, {1, 2, 3, 4, 5, 6, 7, 8});
    // A ShortReply on request code 0x82, the flash read, cuts the data to 3 bytes. With times = 1
    // it fires once.
    sim::FaultRule rule = sim::FaultRule::OnRequestCode(0x82, sim::FaultKind::ShortReply);
    rule.replyBytes = 3;
    rule.times = 1;
    dock->InjectFault(rule);

    std::vector<uint8_t> buffer = wire::Frame(serial, records[0].handle, 0xC0, 0x82, 0, 0x40, 8);
    // The buffer is a 16-byte header followed by 8 data bytes. The data is filled with 0xEE so the
    // bytes the short reply did not write stay visible.
    std::fill(buffer.begin() + 16, buffer.end(), 0xEE);
    wire::Result r = wire::Call(platform::Devices(), port, wire::kUsbRequest, buffer);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.returned, 16u + 3);
    EXPECT_EQ(wire::Data(r), (std::vector<uint8_t>{1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(dock->Requests().back().dataIn, (std::vector<uint8_t>{1, 2, 3}));

    EXPECT_EQ(ReadFlash(0x40, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8})) << "the rule acted once";
}

TEST_F(DockFaults, ShortReplyAppliesToTheDeviceListToo) {
    BuildOneHub();
    // The list reply is cut to 8 bytes, only the header, while the buffer has room for the header
    // and two 15-byte records.
    sim::FaultRule rule = sim::FaultRule::OnIoctl(wire::kEnumDevices, sim::FaultKind::ShortReply);
    rule.replyBytes = 8;
    dock->InjectFault(rule);
    wire::Result r = wire::Query(platform::Devices(), port, wire::kEnumDevices, 8 + 2 * 15);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.returned, 8u);
    EXPECT_EQ(wire::Get32(r.buffer, 4), 2u) << "the header says two records";
    EXPECT_EQ(r.buffer[8], 0xEE) << "but none came";
}

TEST_F(DockFaults, EveryRequestOfAKindFailsUntilTheRuleIsSpent) {
    BuildOneHub();
    ASSERT_TRUE(EnterIsp().ok);
    // With times left at its default the rule keeps firing, so all three reads stall. It matches
    // only code 0x82, so the flash write (0x83) still passes.
    sim::FaultRule rule = sim::FaultRule::OnRequestCode(0x82, sim::FaultKind::Stall);
    dock->InjectFault(rule);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Send(0xC0, 0x82, 0x0502, 0, 1).ok);
    EXPECT_TRUE(WriteFlash(0x300, {0x00}).ok) << "other requests pass";
    EXPECT_EQ(Flash().Contents(0x300, 1), std::vector<uint8_t>{0x00});

    dock->ClearFaults();
    // With times = 2 exactly two matching requests fail and the third passes.
    rule.times = 2;
    dock->InjectFault(rule);
    EXPECT_FALSE(Send(0xC0, 0x82, 0x0502, 0, 1).ok);
    EXPECT_FALSE(Send(0xC0, 0x82, 0x0502, 0, 1).ok);
    EXPECT_TRUE(Send(0xC0, 0x82, 0x0502, 0, 1).ok);
}

TEST_F(DockFaults, RulesCanBeBoundToAHubAndAValue) {
    sim::DockDescription d;
    d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, TestPart()));
    d.hubs.push_back(sim::HubDescription::Twin(0x32, 0x22, TestPart()));
    Build(testing_support::WithRunningFirmware(d));
    sim::FaultRule rule = sim::FaultRule::OnRequestCode(0x81, sim::FaultKind::Stall);
    // The rule matches only request 0x81 with value 0x0001 sent to hub 1. The same request to hub
    // 0 (0x31), or to hub 1 with value 0, passes.
    rule.hub = 1;
    rule.value = 0x0001;
    dock->InjectFault(rule);
    EXPECT_TRUE(SendTo(0x31, 0x40, 0x81, 0x0001, 0, 0).ok);
    EXPECT_FALSE(SendTo(0x32, 0x40, 0x81, 0x0001, 0, 0).ok);
    EXPECT_TRUE(SendTo(0x32, 0x40, 0x81, 0x0000, 0, 0).ok);
}

TEST_F(DockFaults, DisconnectedDockFailsEveryCallUntilItComesBack) {
    BuildOneHub();
    dock->Disconnect();
    // While disconnected, driver queries fail with kErrorDeviceNotConnected just as USB requests
    // do.
    for (uint32_t code : {wire::kGetDeviceNum, wire::kEnumDevices}) {
        wire::Result r = wire::Query(platform::Devices(), port, code, 64);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, platform::kErrorDeviceNotConnected);
    }
    wire::Result id = wire::Call(platform::Devices(), port, wire::kGetInstanceId, wire::IdQuery(0x31, 260));
    EXPECT_EQ(id.error, platform::kErrorDeviceNotConnected);
    EXPECT_EQ(LeaveIsp().error, platform::kErrorDeviceNotConnected);
    // Model choice: the driver's control device stays openable without the dock.
    platform::DeviceHandle second = platform::Devices().Open(wire::kDriverName);
    EXPECT_NE(second, platform::kInvalidDevice);
    platform::Devices().Close(second);

    dock->Reconnect();
    // Reconnecting alone is not enough, because the fixture still sends the serial from before.
    // Enumerate renews serial and records.
    EXPECT_FALSE(LeaveIsp().ok) << "the old list is stale";
    const uint32_t oldSerial = serial;
    Enumerate();
    EXPECT_NE(serial, oldSerial);
    EXPECT_TRUE(LeaveIsp().ok);
}

}  // namespace
