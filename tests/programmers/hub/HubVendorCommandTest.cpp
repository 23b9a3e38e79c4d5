// The hub's vendor requests as the dock receives them, and the flash identification, status
// polling and bridge check built on them.
#include "programmers/hub/HubVendorCommand.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "HubDockFixture.h"

namespace {

using hubdock::HubDockTest;
using hubdock::Record;
using kvi::HubVendorCommand;

// A 1 MB part that identifies as EF 40 14.
sim::SpiFlashPart Part() { return sim::SpiFlashPart::Typical("W25Q80", 0xEF, 0x40, 0x14, 0x100000); }
// The record that identifies Part(): its ID bytes EF 40 14 are the ones the flash built from
// Part() replies with.
kvi::FlashRecord PartRecord() { return hubdock::TypicalRecord(0xEF, 0x40, 0x14, 0x82, 1, 1); }

// The hub runs its firmware (it is to switch to its mask-ROM code); the flash requests below go
// past its bank A.
class VendorCommandTest : public HubDockTest {
protected:
    void SetUp() override {
        // Set before Build so that the hub is built running its firmware; the mask-code test
        // relies on RunsMaskRom() being false at the start.
        runsFirmware = true;
        Build(Part(), {PartRecord()}, {}, 0, true);
    }
};

// One row of the request table: a call on HubVendorCommand, the one setup packet it must put on
// the wire, and the OUT data stage that must follow it (empty for IN and zero-length requests).
struct PacketCase {
    const char* name;
    std::function<kvi::Result(HubVendorCommand&)> send;
    sim::UsbSetup setup;
    std::vector<uint8_t> dataOut;
};

// Shared IN buffer for the table's lambdas, which capture nothing; 16 bytes covers the largest IN
// length in the table, the 16-byte flash read.
uint8_t g_reply[16];
const uint8_t kData[4] = {0xDE, 0xAD, 0xBE, 0xEF};
// Sent as the data stage of the register write; the null-pointer row expects a 0x00 byte in its
// place instead.
const uint8_t kRegisterValue = 0x5A;

// Every request form, each sent once with the hub in ISP mode. The expected packets are written
// from the request table, not from the code.
const PacketCase kPackets[] = {
    {"EnterIspMode without opcode", [](HubVendorCommand& c) { return c.SendIspModeRequest(0x0001); },
     {0x40, 0x81, 0x0001, 0, 0}, {}},
    {"ExitIspMode", [](HubVendorCommand& c) { return c.ExitIspMode(); }, {0x40, 0x81, 0x0000, 0, 0}, {}},
    {"status poll", [](HubVendorCommand& c) { return c.WaitFlashRegisterStatus(500); }, {0xC0, 0x82, 0x0502, 0, 1}, {}},
    {"identification", [](HubVendorCommand& c) { kvi::FlashRecord r; return c.GetFlashTableItem(r); },
     {0xC0, 0x82, 0x9F02, 0, 3}, {}},
    {"bridge check", [](HubVendorCommand& c) { return c.BridgeI2cSlaveKvHub(); }, {0xC0, 0x82, 0x0008, 0, 10}, {}},
    {"flash read", [](HubVendorCommand& c) { return c.ReadFlash(0x1000, 0x0100, g_reply, 16); },
     {0xC0, 0x82, 0x1000, 0x0100, 16}, {}},
    {"status write", [](HubVendorCommand& c) { return c.WriteFlashStatusRegister(0x00); }, {0x40, 0x83, 0x0002, 0, 0}, {}},
    {"bare opcode", [](HubVendorCommand& c) { return c.WriteFlashUnprotected(0x06); }, {0x40, 0x83, 0x0606, 0, 0}, {}},
    {"flash write", [](HubVendorCommand& c) { return c.WriteFlash(0x1000, 0x0200, kData, 4); },
     {0x40, 0x83, 0x1000, 0x0200, 4}, {0xDE, 0xAD, 0xBE, 0xEF}},
    {"register read", [](HubVendorCommand& c) { return c.ReadRegister(0x1234, g_reply); },
     {0xC0, 0x72, 0x0004, 0x1234, 1}, {}},
    {"register write", [](HubVendorCommand& c) { return c.WriteRegister(0x1234, &kRegisterValue); },
     {0x40, 0x73, 0x0004, 0x1234, 1}, {0x5A}},
    {"register write of null", [](HubVendorCommand& c) { return c.WriteRegister(0x0010, nullptr); },
     {0x40, 0x73, 0x0004, 0x0010, 1}, {0x00}},
    {"I2C read", [](HubVendorCommand& c) { return c.I2cMasterRead(0x50, 0x10, g_reply, 8); },
     {0xC0, 0xAE, 0x5010, 0, 8}, {}},
    {"I2C write", [](HubVendorCommand& c) { return c.I2cMasterWrite(0x50, 0x10, kData, 4); },
     {0x40, 0xAE, 0x5010, 0, 4}, {0xDE, 0xAD, 0xBE, 0xEF}},
    {"any request through the engine",
     [](HubVendorCommand& c) { return c.VendorRequest(0xC0, 0x72, 0x0004, 0x0055, g_reply, 1); },
     {0xC0, 0x72, 0x0004, 0x0055, 1}, {}},
    {"AutoHotPlug", [](HubVendorCommand& c) { return c.AutoHotPlug(); }, {0x40, 0x81, 0x0003, 0, 0}, {}},
};

TEST_F(VendorCommandTest, EveryRequestGoesOutAsItsExactSetupPacket) {
    dock->Hub(0).AttachI2cDevice(0x50);
    HubVendorCommand commands;
    // One full entry first; each case afterwards re-sends only the 0x0001 switch.
    ASSERT_EQ(commands.EnterIspMode(0), kvi::kOk);
    const uint32_t serial = dock->ListSerial();
    const uint32_t handle = dock->Handle(0, sim::UsbSide::Usb3);
    for (const PacketCase& c : kPackets) {
        SCOPED_TRACE(c.name);
        clock.Advance(1000);  // whatever the last request started on the flash is over
        // Re-entered before every case because rows such as ExitIspMode and AutoHotPlug change the
        // hub's mode; `before` is taken after it, so this request is not counted.
        ASSERT_EQ(commands.SendIspModeRequest(0x0001), kvi::kOk);
        const size_t before = RequestCount();
        EXPECT_EQ(c.send(commands), kvi::kOk);
        std::vector<sim::RequestLogEntry> sent = RequestsFrom(before);
        // Exactly one request per call: no retries, and for the status poll no second poll,
        // because the flash is idle after the clock advance.
        ASSERT_EQ(sent.size(), 1u);
        const sim::RequestLogEntry& e = sent[0];
        EXPECT_TRUE(hubdock::SameSetup(e.setup, c.setup.requestType, c.setup.request, c.setup.value, c.setup.index,
                                       c.setup.length))
            << hubdock::Describe(e.setup);
        EXPECT_EQ(e.dataOut, c.dataOut);
        EXPECT_TRUE(e.ok);
        EXPECT_EQ(e.serial, serial);
        // Requests go to hub 0's USB 3 handle, under the serial the dock lists.
        EXPECT_EQ(e.handle, handle) << "the engine's selected hub, its USB 3 side";
    }
    // Any protocol violation the dock recorded during the loop fails the test.
    for (const sim::Violation& v : dock->Violations().Entries()) ADD_FAILURE() << v.detail;
}

TEST_F(VendorCommandTest, RequestsReachTheHubsRegistersI2cDevicesAndFlash) {
    sim::VirtualHub::I2cRegisters& device = dock->Hub(0).AttachI2cDevice(0x50);
    // 0xFF and 0x00 are set so that a two-byte read from 0xFF shows the register address wrapping.
    device[0xFF] = 0x11;
    device[0x00] = 0x22;
    // The reads below address this spot as value 0x1000 with index 0x0100, just as the write at
    // value 0x2000, index 0x0010 lands at 0x20010.
    Flash().Load(0x10100, {1, 2, 3, 4});
    HubVendorCommand commands;
    ASSERT_EQ(commands.EnterIspMode(0), kvi::kOk);

    const uint8_t value = 0xA5;
    ASSERT_EQ(commands.WriteRegister(0x0123, &value), kvi::kOk);
    uint8_t read = 0;
    ASSERT_EQ(commands.ReadRegister(0x0123, &read), kvi::kOk);
    EXPECT_EQ(read, 0xA5);

    uint8_t i2c[2] = {};
    ASSERT_EQ(commands.I2cMasterRead(0x50, 0xFF, i2c, 2), kvi::kOk);
    EXPECT_EQ(i2c[0], 0x11);
    EXPECT_EQ(i2c[1], 0x22) << "the register wraps at 256";
    ASSERT_EQ(commands.I2cMasterWrite(0x50, 0x80, kData, 4), kvi::kOk);
    // Four bytes written from 0x80 fill 0x80 to 0x83; the last byte of kData (0xEF) lands at 0x83.
    EXPECT_EQ(device[0x83], 0xEF);
    EXPECT_EQ(commands.I2cMasterRead(0x51, 0, i2c, 1), kvi::kUsbRequestFailed) << "nobody at 0x51";

    uint8_t flash[4] = {};
    ASSERT_EQ(commands.ReadFlash(0x1000, 0x0100, flash, 4), kvi::kOk);
    EXPECT_EQ(std::vector<uint8_t>(flash, flash + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    ASSERT_EQ(commands.WriteFlash(0x2000, 0x0010, kData, 4), kvi::kOk);
    // Waits for the flash to finish the page write before its contents are inspected.
    ASSERT_EQ(commands.WaitFlashRegisterStatus(500), kvi::kOk);
    EXPECT_EQ(Flash().Contents(0x20010, 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
}

// No EnterIspMode here: each call must fail locally, so the hub's mode never matters.
TEST_F(VendorCommandTest, DataStagesAbove256BytesAreRefusedUnsent) {
    HubVendorCommand commands;
    std::vector<uint8_t> buffer(300, 0);
    const size_t before = RequestCount();
    // 257 is one byte above the 256-byte limit, and the buffer is large enough, so only the length
    // check can refuse it.
    EXPECT_EQ(commands.ReadFlash(0, 0, buffer.data(), 257), kvi::kFail);
    EXPECT_EQ(commands.WriteFlash(0, 0, buffer.data(), 257), kvi::kFail);
    EXPECT_EQ(commands.I2cMasterWrite(0x50, 0, buffer.data(), 257), kvi::kFail);
    // The unchanged count proves the refusals sent nothing.
    EXPECT_EQ(RequestCount(), before);
}

TEST_F(VendorCommandTest, SwitchToMaskCodeMakesTheHubReattachInItsMaskRom) {
    HubVendorCommand commands;
    const uint32_t handle = dock->Handle(0, sim::UsbSide::Usb3);
    ASSERT_FALSE(dock->Hub(0).RunsMaskRom());
    // Expected to send 0x40/0x81 with value 0x0002, after which the dock re-attaches the hub
    // running its mask ROM under a new handle.
    EXPECT_EQ(commands.SwitchToMaskCode(), kvi::kOk);
    const sim::RequestLogEntry last = dock->UsbRequests().back();
    EXPECT_TRUE(hubdock::SameSetup(last.setup, 0x40, 0x81, 0x0002, 0, 0));
    EXPECT_TRUE(dock->Hub(0).RunsMaskRom());
    EXPECT_NE(dock->Handle(0, sim::UsbSide::Usb3), handle) << "the hub came back as a new device";
    // The command object still holds the old handle, so the next request fails until the engine
    // reopens the hub.
    EXPECT_EQ(commands.ExitIspMode(), kvi::kUsbRequestFailed) << "the engine's handle is stale until it reopens";
}

// ---- Status polling ----

TEST_F(VendorCommandTest, AFlashThatStaysBusyIsPolled17TimesIn30MsSteps) {
    // Write-enable first; without it the flash would ignore the erase and never become busy.
    Flash().Command(0x06);
    Flash().Command(0xC7);  // a chip erase: busy for 4 s
    HubVendorCommand commands;
    ASSERT_EQ(commands.SendIspModeRequest(0x0001), kvi::kOk);
    const size_t before = RequestCount();
    const uint64_t slept = clock.SleptMs();
    // Polls are 30 ms apart and stop once the sleeps reach the 500 ms time-out: 16 × 30 = 480 is
    // short of it, 17 × 30 = 510 is not, so there are 17 polls.
    EXPECT_EQ(commands.WaitFlashRegisterStatus(500), kvi::kTimeout);
    std::vector<sim::RequestLogEntry> polls = RequestsFrom(before);
    EXPECT_EQ(polls.size(), 17u);
    for (const auto& p : polls) EXPECT_TRUE(hubdock::SameSetup(p.setup, 0xC0, 0x82, 0x0502, 0, 1));
    EXPECT_EQ(clock.SleptMs() - slept, 17u * 30u);

    const size_t again = RequestCount();
    // With a time-out of 0 the wait reports kTimeout at once, without a single poll.
    EXPECT_EQ(commands.WaitFlashRegisterStatus(0), kvi::kTimeout);
    EXPECT_EQ(RequestCount(), again) << "a time-out of 0 sends nothing";
}

TEST_F(VendorCommandTest, TheWaitEndsWithTheFirstReadyPoll) {
    Flash().Command(0x06);
    // A sector erase at address 0 is preceded by write-enable for the same reason as above.
    Flash().CommandAt(0x20, 0);  // a sector erase: busy for 50 ms
    HubVendorCommand commands;
    ASSERT_EQ(commands.SendIspModeRequest(0x0001), kvi::kOk);
    const size_t before = RequestCount();
    EXPECT_EQ(commands.WaitFlashRegisterStatus(500), kvi::kOk);
    EXPECT_EQ(RequestsFrom(before).size(), 3u) << "busy at 0 and 30 ms, ready at 60 ms";
    // The wait returned only once the flash really was idle.
    EXPECT_FALSE(Flash().Busy());
}

TEST_F(VendorCommandTest, AFailedPollIsReturned) {
    // Every 0x82 request stalls, so the first status poll fails.
    dock->InjectFault(sim::FaultRule::OnRequestCode(0x82, sim::FaultKind::Stall));
    HubVendorCommand commands;
    EXPECT_EQ(commands.WaitFlashRegisterStatus(500), kvi::kUsbRequestFailed);
    // The stall is passed up as kUsbRequestFailed, not turned into a time-out or retried until the
    // time-out.
    EXPECT_EQ(commands.EnterIspMode(0), kvi::kUsbRequestFailed) << "entering waits for the flash";
}

// ---- Bridge check ----

TEST_F(VendorCommandTest, TheBridgeCheckWantsFiveTimes55AA) {
    HubVendorCommand commands;
    // Sent before any ISP entry, so the bridge check works in the hub's normal mode.
    EXPECT_EQ(commands.BridgeI2cSlaveKvHub(), kvi::kOk) << "works outside ISP mode";
    // Another device behind the bridge: its reply differs from the pattern in byte k.
    for (size_t k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        std::array<uint8_t, 10> reply = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
        // Flipping one bit in a single byte at a time proves that all ten reply bytes are
        // compared, not only some of them.
        reply[k] ^= 0x01;
        dock->Hub(0).SetBridgeReply(reply);
        EXPECT_EQ(commands.BridgeI2cSlaveKvHub(), kvi::kNoController);
    }
}

TEST_F(VendorCommandTest, WithoutASlaveHubTheBridgeCheckFails) {
    // The dock is rebuilt for each setting, with and without a stall from the absent slave hub.
    for (bool stalls : {false, true}) {
        SCOPED_TRACE(stalls);
        sim::DockModelSettings settings;
        settings.absentSlaveHubStalls = stalls;
        Build(Part(), {PartRecord()}, settings, 0, false);
        HubVendorCommand commands;
        // A stalled probe is a failed request; a probe that completes without the pattern is
        // kNoController.
        EXPECT_EQ(commands.BridgeI2cSlaveKvHub(), stalls ? kvi::kUsbRequestFailed : kvi::kNoController);
        EXPECT_EQ(dock->Violations().Size(), 0u) << "probing is no host fault";
    }
}

// ---- Identification ----

TEST_F(VendorCommandTest, AnEmptyTableIdentifiesNothingAndSendsNothing) {
    Build(Part(), {});
    HubVendorCommand commands;
    ASSERT_EQ(commands.SendIspModeRequest(0x0001), kvi::kOk);
    const size_t before = RequestCount();
    kvi::FlashRecord out;
    // An empty table is reported before anything is sent to the hub.
    EXPECT_EQ(commands.GetFlashTableItem(out), kvi::kFlashTableEmpty);
    EXPECT_EQ(RequestCount(), before);
}

TEST_F(VendorCommandTest, CommandsAreTriedInKeyOrderUntilOneReplyMatches) {
    // Byte 0 holds the command (0x90), byte 1 the reply length and byte 7 the dummy count; no
    // flash replies C2 13, so this record never matches.
    const kvi::FlashRecord rems = Record({{0, 0x90}, {1, 2}, {2, 0xC2}, {3, 0x13}, {7, 1}, {27, 1}});  // no such part
    const kvi::FlashRecord jedec = PartRecord();
    const kvi::FlashRecord other = hubdock::TypicalRecord(0xC2, 0x20, 0x14, 0x82, 1, 1);
    // The JEDEC record comes first in the table, but lookup order is by command key, so 0x90 is
    // tried first.
    Build(Part(), {jedec, other, rems});
    HubVendorCommand commands;
    ASSERT_EQ(commands.SendIspModeRequest(0x0001), kvi::kOk);
    const size_t before = RequestCount();
    kvi::FlashRecord out;
    EXPECT_EQ(commands.GetFlashTableItem(out), kvi::kOk);
    EXPECT_EQ(out, jedec) << "the first record of the table is found like any other";
    std::vector<sim::RequestLogEntry> sent = RequestsFrom(before);
    // Two requests for three records: `jedec` and `other` share command 0x9F, so it is sent once
    // and both records are checked against its reply.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(hubdock::SameSetup(sent[0].setup, 0xC0, 0x82, 0x9001, 0, 2)) << "0x90 sorts first; dummies: 1";
    EXPECT_TRUE(hubdock::SameSetup(sent[1].setup, 0xC0, 0x82, 0x9F02, 0, 3));
}

TEST_F(VendorCommandTest, DummyReplyBytesAreClearedBeforeTheLookup) {
    sim::SpiFlashPart part = Part();
    // The part answers command 0x4B with the three bytes AA BB CC.
    part.idReplies.push_back({0x4B, 3, {0xAA, 0xBB, 0xCC}});
    // This record expects the reply 00 00 CC, so it matches only if the two leading reply bytes
    // are zeroed before the comparison.
    const kvi::FlashRecord dummies3 = Record({{0, 0x4B}, {1, 3}, {2, 0x00}, {3, 0x00}, {4, 0xCC}, {7, 3}});
    Build(part, {dummies3});
    HubVendorCommand commands;
    ASSERT_EQ(commands.SendIspModeRequest(0x0001), kvi::kOk);
    kvi::FlashRecord out;
    EXPECT_EQ(commands.GetFlashTableItem(out), kvi::kOk);
    EXPECT_EQ(out, dummies3);
    EXPECT_TRUE(hubdock::SameSetup(dock->UsbRequests().back().setup, 0xC0, 0x82, 0x4B01, 0, 3));
    // The request log keeps the raw bytes the flash sent; the zeroing happens only for the table
    // comparison.
    EXPECT_EQ(dock->UsbRequests().back().dataIn, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
}

TEST_F(VendorCommandTest, NoMatchingPartIsADataMismatchAndAFailedSendItsCode) {
    Build(Part(), {hubdock::TypicalRecord(0xC2, 0x20, 0x14, 0x82, 1, 1)});
    HubVendorCommand commands;
    ASSERT_EQ(commands.SendIspModeRequest(0x0001), kvi::kOk);
    kvi::FlashRecord out;
    // The reply arrived but matches no record, which is a different code from a failed request.
    EXPECT_EQ(commands.GetFlashTableItem(out), kvi::kDataMismatch);
    dock->InjectFault(sim::FaultRule::OnRequestCode(0x82, sim::FaultKind::Stall));
    // A stall on the identifying request is returned as the request's own failure code.
    EXPECT_EQ(commands.GetFlashTableItem(out), kvi::kUsbRequestFailed);
}

TEST_F(VendorCommandTest, OutsideIspModeTheHubRefusesFlashRequests) {
    HubVendorCommand commands;
    uint8_t byte = 0;
    // Sent without ISP entry; the hub refuses the request, and the refusal surfaces as a failed
    // request.
    EXPECT_EQ(commands.ReadFlash(0, 0, &byte, 1), kvi::kUsbRequestFailed);
    // Exactly one RequestOutsideIspMode violation: the request reached the dock and was not
    // stopped by the host.
    EXPECT_EQ(dock->Violations().Count(sim::ViolationKind::RequestOutsideIspMode), 1u);
}

}  // namespace
