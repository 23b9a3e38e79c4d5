// The hub's requests beyond the plain flash bridge: the slave-hub bridge check, the switch to the
// mask-ROM code, the register store, the I2C master and writes with a program function (AAI).
#include <gtest/gtest.h>

#include <vector>

#include "DockFixture.h"
#include "support/DockImages.h"

namespace {

using docktest::DockTest;
using sim::ViolationKind;
namespace wire = dockwire;

// Extends DockTest with a twin-hub builder, an AAI-capable part and the bridge-check request.
class HubRequests : public DockTest {
protected:
    // One twin hub running the firmware in its bank B (0x10000 on), past the 64 KB that AAI writes
    // reach.
    void BuildHub(sim::SpiFlashPart part, const sim::DockModelSettings& settings = {}, bool slaveHub = false,
                  uint8_t flashStatus = 0) {
        sim::DockDescription d;
        d.listSerial = 7;
        d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, std::move(part)));
        d.hubs[0].slaveHub = slaveHub;
        d.hubs[0].flashStatus = flashStatus;
        testing_support::PlaceRunningFirmware(d.hubs[0], sim::BootBank::B);
        Build(d, settings);
    }
    // A 128 KB part with AAI word programming (0xAD).
    static sim::SpiFlashPart AaiPart() {
        // 0x20000 bytes is the 128 KB size; aaiOpcode is left unset on the fixture's default part,
        // which the AAI tests use to show the opcode refused.
        sim::SpiFlashPart p = sim::SpiFlashPart::Typical("AAI part", 0xBF, 0x25, 0x8D, 0x20000);
        p.aaiOpcode = 0xAD;
        return p;
    }
    // The bridge check is IN request 0x82 with wValue 0x0008; ten bytes is the accepted length, so
    // callers pass another length only to provoke a stall.
    wire::Result BridgeCheck(uint16_t length = 10) { return Send(0xC0, 0x82, 0x0008, 0, length); }
};

// ---- Slave-hub bridge check ----

TEST_F(HubRequests, TheBridgeCheckAnswers55AAWithASlaveHubInEitherMode) {
    // The third argument marks a slave hub present. The check then answers five repeats of 0x55
    // 0xAA both outside and inside ISP mode; the eight-byte form stalls and is the single
    // UnknownRequest.
    BuildHub(docktest::TestPart(), {}, true);
    const std::vector<uint8_t> pattern = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
    wire::Result outside = BridgeCheck();
    ASSERT_TRUE(outside.ok);
    EXPECT_EQ(wire::Data(outside), pattern);
    ASSERT_TRUE(EnterIsp().ok);
    EXPECT_EQ(wire::Data(BridgeCheck()), pattern);
    EXPECT_FALSE(BridgeCheck(8).ok) << "the check is ten bytes";
    EXPECT_EQ(dock->Violations().Count(ViolationKind::UnknownRequest), 1u);
}

TEST_F(HubRequests, WithoutASlaveHubTheCheckReadsIdleBytesOrStalls) {
    // Each pass rebuilds without a slave hub. With absentSlaveHubStalls off the check reads ten
    // idle bus bytes, with it on it stalls; in both cases no violation is recorded.
    for (bool stalls : {false, true}) {
        SCOPED_TRACE(stalls);
        sim::DockModelSettings settings;
        settings.absentSlaveHubStalls = stalls;
        BuildHub(docktest::TestPart(), settings, false);
        wire::Result r = BridgeCheck();
        EXPECT_EQ(r.ok, !stalls);
        if (!stalls) {
            EXPECT_EQ(wire::Data(r), std::vector<uint8_t>(10, settings.idleBusByte));
        }
        EXPECT_EQ(dock->Violations().Size(), 0u);
    }
}

// ---- Mask-ROM switch ----

TEST_F(HubRequests, TheMaskRomSwitchReattachesAndLastsUntilTheNextReboot) {
    BuildHub(docktest::TestPart());
    // The enumeration handle from before the switch, kept to show that the switch makes the hub
    // re-attach under a new handle.
    const uint32_t handle = records.at(0).handle;
    ASSERT_TRUE(EnterIsp().ok);
    // Mode request 0x81 with wValue 0x0002 moves the hub onto its mask-ROM code and drops ISP
    // mode; the next request on the old handle stalls.
    ASSERT_TRUE(Send(0x40, 0x81, 0x0002, 0, 0).ok);
    EXPECT_TRUE(dock->Hub(0).RunsMaskRom());
    EXPECT_FALSE(dock->Hub(0).InIspMode());
    EXPECT_FALSE(Send(0x40, 0x81, 0x0001, 0, 0).ok) << "the old handle is gone";
    // After re-enumerating, the mask-ROM code accepts the ISP entry and answers a status read of
    // 0x00.
    Enumerate();
    EXPECT_NE(records.at(0).handle, handle);
    ASSERT_TRUE(EnterIsp().ok) << "the mask-ROM code answers the same requests";
    EXPECT_EQ(ReadStatus(), 0x00);

    // wValue 0x0003 re-attaches without the switch, so the hub boots its flash firmware again. The
    // last lines switch once more and show that dock->Reset() also ends the mask-ROM run.
    ASSERT_TRUE(Send(0x40, 0x81, 0x0003, 0, 0).ok);
    EXPECT_FALSE(dock->Hub(0).RunsMaskRom()) << "a plain re-attach boots the flash firmware";
    Enumerate();
    ASSERT_TRUE(Send(0x40, 0x81, 0x0002, 0, 0).ok);
    dock->Reset();
    EXPECT_FALSE(dock->Hub(0).RunsMaskRom());
}

// ---- Registers ----

TEST_F(HubRequests, RegistersHoldWhatWasWrittenInEitherMode) {
    sim::DockModelSettings settings;
    // Registers that were never written read this reset value, 0x3C here.
    settings.hubRegisterResetValue = 0x3C;
    BuildHub(docktest::TestPart(), settings);
    // Register reads are IN 0x72 and writes OUT 0x73, with the register address in wIndex and
    // wValue 0x0004 as the access form.
    wire::Result fresh = Send(0xC0, 0x72, 0x0004, 0x0200, 1);
    ASSERT_TRUE(fresh.ok);
    EXPECT_EQ(fresh.buffer[16], 0x3C);
    ASSERT_TRUE(Send(0x40, 0x73, 0x0004, 0x0200, 1, {0xA7}).ok);
    EXPECT_EQ(dock->Hub(0).Register(0x0200), 0xA7);
    // The written 0xA7 survives Reattach, while the untouched neighbour 0x0201 still reads the
    // reset value 0x3C.
    dock->Reattach(0);
    Enumerate();
    EXPECT_EQ(Send(0xC0, 0x72, 0x0004, 0x0200, 1).buffer[16], 0xA7);
    EXPECT_EQ(Send(0xC0, 0x72, 0x0004, 0x0201, 1).buffer[16], 0x3C);

    // Three stalls, each one UnknownRequest: an unknown wValue (0x0005), 65 registers in one read,
    // and the read code sent as OUT.
    EXPECT_FALSE(Send(0xC0, 0x72, 0x0005, 0x0200, 1).ok);
    EXPECT_FALSE(Send(0xC0, 0x72, 0x0004, 0x0200, 65).ok) << "at most 64 registers at once";
    EXPECT_FALSE(Send(0x40, 0x72, 0x0004, 0x0200, 1, {0}).ok);
    EXPECT_EQ(dock->Violations().Count(ViolationKind::UnknownRequest), 3u);
}

TEST_F(HubRequests, RegisterBlocksSpanConsecutiveRegistersInBothAccessForms) {
    BuildHub(docktest::TestPart());
    // Both wValue 0x0001 and 0x0004 are accepted as write forms.
    ASSERT_TRUE(Send(0x40, 0x73, 0x0001, 0x0A8E, 1, {0x5A}).ok) << "the form of the DP1 fix-up";
    // Two registers from 0xFFFF land in 0xFFFF and 0x0000, so the register address wraps at 16
    // bits.
    ASSERT_TRUE(Send(0x40, 0x73, 0x0004, 0xFFFF, 2, {0x11, 0x22}).ok);
    EXPECT_EQ(dock->Hub(0).Register(0x0A8E), 0x5A);
    EXPECT_EQ(dock->Hub(0).Register(0xFFFF), 0x11);
    EXPECT_EQ(dock->Hub(0).Register(0x0000), 0x22) << "the address wraps";
    // A 64-register read from 0x0A8D puts register 0x0A8E at data index 1, where the 0x5A written
    // above must appear.
    wire::Result block = Send(0xC0, 0x72, 0x0004, 0x0A8D, 64);
    ASSERT_TRUE(block.ok);
    EXPECT_EQ(wire::Data(block)[1], 0x5A);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

// ---- I/O control, EEPROM-image query and status requests ----

TEST_F(HubRequests, TheIoControlAndTheEepromQueryAnswerInEitherMode) {
    sim::DockDescription d;
    d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, docktest::TestPart()));
    // eepromImage makes the EEPROM query (IN 0x82, wValue 0x0004) answer 1; a hub built without it
    // answers 0.
    d.hubs[0].eepromImage = true;
    sim::DockModelSettings settings;
    settings.firmwareUpdateIoByte = 1;
    Build(testing_support::WithRunningFirmware(d), settings);
    // IoControl stays empty until the host's OUT 0x90, which stores its wValue.
    EXPECT_FALSE(dock->Hub(0).IoControl().has_value());
    ASSERT_TRUE(Send(0x40, 0x90, 0x0001, 0, 0).ok);
    EXPECT_EQ(dock->Hub(0).IoControl(), 0x0001);
    wire::Result io = Send(0xC0, 0x90, 0, 0, 1);
    ASSERT_TRUE(io.ok);
    EXPECT_EQ(io.buffer[16], 1);
    wire::Result eeprom = Send(0xC0, 0x82, 0x0004, 0, 1);
    ASSERT_TRUE(eeprom.ok) << "outside ISP mode";
    EXPECT_EQ(eeprom.buffer[16], 1);
    // Rebuilding replaces the dock with a hub that has no EEPROM image; this time the query is
    // asked inside ISP mode, the first one outside it.
    BuildHub(docktest::TestPart());
    ASSERT_TRUE(EnterIsp().ok);
    EXPECT_EQ(Send(0xC0, 0x82, 0x0004, 0, 1).buffer[16], 0) << "a hub without an EEPROM image";
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

TEST_F(HubRequests, StatusRequestsStoreWhatTheHostSets) {
    // Each OUT 0xB0 stores the high byte of its wValue: 0x0501, 0x0102 and 0x0203 store 5, 1 and
    // 2. The first two read back through IN wValue 0x0000 and 0x0002; the third shows only through
    // Status().UpdateResult(). IN 0x0003 and OUT 0x0004 stall as two UnknownRequest entries.
    BuildHub(docktest::TestPart());
    ASSERT_TRUE(Send(0x40, 0xB0, 0x0501, 0, 0).ok);
    ASSERT_TRUE(Send(0x40, 0xB0, 0x0102, 0, 0).ok);
    ASSERT_TRUE(Send(0x40, 0xB0, 0x0203, 0, 0).ok);
    EXPECT_EQ(Send(0xC0, 0xB0, 0x0000, 0, 1).buffer[16], 5);
    EXPECT_EQ(Send(0xC0, 0xB0, 0x0002, 0, 1).buffer[16], 1);
    EXPECT_EQ(dock->Hub(0).Status().UpdateResult(), 2);
    EXPECT_FALSE(Send(0xC0, 0xB0, 0x0003, 0, 1).ok);
    EXPECT_FALSE(Send(0x40, 0xB0, 0x0004, 0, 0).ok);
    EXPECT_EQ(dock->Violations().Count(ViolationKind::UnknownRequest), 2u);
}

// ---- I2C master ----

TEST_F(HubRequests, TheI2cMasterReachesAttachedDevicesOnly) {
    BuildHub(docktest::TestPart());
    // AttachI2cDevice returns the register map of a device at address 0x6A, which the test fills
    // directly.
    sim::VirtualHub::I2cRegisters& device = dock->Hub(0).AttachI2cDevice(0x6A);
    device[0xFE] = 0x01;
    device[0xFF] = 0x02;
    device[0x00] = 0x03;
    // wValue carries the device address in its high byte and the first register in its low byte;
    // reading three from 0xFE gives registers 0xFE, 0xFF and then 0x00, so the register number
    // wraps within a byte.
    wire::Result read = Send(0xC0, 0xAE, 0x6AFE, 0, 3);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(wire::Data(read), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(Send(0x40, 0xAE, 0x6A10, 0, 2, {0xB1, 0xB2}).ok);
    EXPECT_EQ(device[0x10], 0xB1);
    EXPECT_EQ(device[0x11], 0xB2);
    EXPECT_FALSE(Send(0xC0, 0xAE, 0x6B00, 0, 1).ok) << "no device at 0x6B";
    EXPECT_EQ(dock->Violations().Size(), 0u) << "a NAK is no host fault";
}

// A chip behind the bridge that answers request 0xAD for slave address 0x20 (in wIndex) and keeps
// one byte; it counts its power cycles.
class ByteChip : public sim::BridgedChip {
public:
    // Anything but request 0xAD for wIndex 0x20 is NotMine, which leaves it to other chips or the
    // hub; a matching request of any length but 1 is Stalled. An IN (0xC0) request copies the kept
    // byte out, any other direction stores data[0].
    sim::ChipAnswer Request(const sim::UsbSetup& setup, uint8_t* data) override {
        if (setup.request != 0xAD || setup.index != 0x20) return sim::ChipAnswer::NotMine;
        if (setup.length != 1) return sim::ChipAnswer::Stalled;
        if (setup.requestType == 0xC0) data[0] = value;
        else value = data[0];
        return sim::ChipAnswer::Done;
    }
    // Counts each power cycle the dock delivers.
    void PowerCycle() override { ++powerCycles; }
    uint8_t value = 0;
    int powerCycles = 0;
};

TEST_F(HubRequests, ChipsBehindTheBridgeGetTheirOwnRequestsAndOthersNak) {
    sim::DockDescription d;
    d.listSerial = 7;
    d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, docktest::TestPart()));
    testing_support::PlaceRunningFirmware(d.hubs[0], sim::BootBank::B);
    // The factory runs while Build assembles the dock; capturing the raw pointer lets the test
    // inspect the chip the dock holds, and the checks after Replug rely on that same object still
    // being in place.
    ByteChip* chip = nullptr;
    d.hubs[0].bridgedChips.push_back([&chip](const sim::BridgedChipContext&) {
        auto made = std::make_unique<ByteChip>();
        chip = made.get();
        return made;
    });
    Build(d);
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(Send(0x40, 0xAD, 0, 0x20, 1, {0x5A}).ok);
    wire::Result read = Send(0xC0, 0xAD, 0, 0x20, 1);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(wire::Data(read), std::vector<uint8_t>{0x5A});
    // Length 2 reaches the chip, which stalls it itself; wIndex 0x21 and request 0xB5 find nobody
    // and NAK. None of these refusals is recorded.
    EXPECT_FALSE(Send(0xC0, 0xAD, 0, 0x20, 2).ok) << "the chip's own refusal";
    EXPECT_FALSE(Send(0xC0, 0xAD, 0, 0x21, 1).ok) << "nobody at 0x21";
    EXPECT_FALSE(Send(0xC0, 0xB5, 0, 0, 1).ok) << "no microcontroller behind this hub";
    EXPECT_EQ(dock->Violations().Size(), 0u) << "a NAK is no host fault";

    // Replug power-cycles the chip once; on the mask-ROM code the same request stalls, and that
    // one is recorded.
    dock->Replug();
    Enumerate();
    EXPECT_EQ(chip->powerCycles, 1);
    dock->Hub(0).RunMaskRomCode();
    EXPECT_FALSE(Send(0xC0, 0xAD, 0, 0x20, 1).ok) << "the mask-ROM code has no I2C bridge";
    EXPECT_EQ(dock->Violations().Size(), 1u);
}

// ---- Writes with a program function ----

TEST_F(HubRequests, AaiWritesProgramWordsFromTheAddressInWIndex) {
    BuildHub(AaiPart());
    ASSERT_TRUE(EnterIsp().ok);
    // wValue: opcode 0xAD, function 5. Read as a data address it would be 0xA0000 + wIndex.
    ASSERT_TRUE(Send(0x40, 0x83, 0xAD05, 0x1234, 5, {1, 2, 3, 4, 5}).ok);
    // Five bytes land at 0x1234 to 0x1238, while 0x1239 and 0x123A stay erased.
    EXPECT_EQ(Flash().Contents(0x1234, 7), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0xFF, 0xFF}));
    EXPECT_FALSE(Flash().WriteEnabled()) << "write-disable ends the AAI sequence";
    EXPECT_EQ(dock->Violations().Size(), 0u);

    // Programming 0x03 0x00 over 0x01 0x02 can only clear bits: 0x01 & 0x03 = 0x01 and 0x02 & 0x00
    // = 0x00; the wanted 0 -> 1 change in bit 1 of the first byte is what ProgramOverUnerased
    // records.
    ASSERT_TRUE(Send(0x40, 0x83, 0xAD05, 0x1234, 2, {0x03, 0x00}).ok);
    EXPECT_EQ(dock->Violations().Count(ViolationKind::ProgramOverUnerased), 1u) << "01 -> 03 needs a 0 -> 1 change";
    EXPECT_EQ(Flash().Contents(0x1234, 2), (std::vector<uint8_t>{0x01, 0x00}));
}

TEST_F(HubRequests, AaiWritesRespectProtectionAndOtherOpcodesGoAsOneFrame) {
    // The fourth argument preloads status 0x1C. The first AAI word, which carries the address, is
    // swallowed as WriteWhileProtected; the second then has no started sequence and is
    // MalformedCommand, so the four bytes stay 0xFF.
    BuildHub(AaiPart(), {}, false, 0x1C);
    ASSERT_TRUE(EnterIsp().ok);
    ASSERT_TRUE(Send(0x40, 0x83, 0xAD05, 0x0100, 4, {0, 0, 0, 0}).ok);
    EXPECT_EQ(Flash().Contents(0x100, 4), std::vector<uint8_t>(4, 0xFF));
    EXPECT_EQ(dock->Violations().Count(ViolationKind::WriteWhileProtected), 1u) << "the first word is swallowed";
    EXPECT_EQ(dock->Violations().Count(ViolationKind::MalformedCommand), 1u) << "the second has no start";

    BuildHub(docktest::TestPart());
    ASSERT_TRUE(EnterIsp().ok);
    ASSERT_TRUE(Send(0x40, 0x83, 0x0205, 0x0300, 3, {7, 8, 9}).ok) << "page program opcode through a function";
    WaitReadyMs();
    EXPECT_EQ(Flash().Contents(0x300, 3), (std::vector<uint8_t>{7, 8, 9}));
    // The test part defines no AAI opcode, so 0xAD sent through function 5 is recorded as
    // UnknownOpcode.
    ASSERT_TRUE(Send(0x40, 0x83, 0xAD05, 0x0400, 2, {0, 0}).ok);
    EXPECT_EQ(dock->Violations().Count(ViolationKind::UnknownOpcode), 1u) << "this part has no AAI";
    EXPECT_FALSE(Send(0x40, 0x83, 0x0606, 0, 1, {0}).ok) << "a bare opcode has no data";
    EXPECT_FALSE(Send(0x40, 0x83, 0x0002, 0, 1, {0}).ok) << "nor has a status write";
}

// Drives the SpiFlash model directly, without requests. The Transfers differ in their second and
// third fields: true with address 0x10 starts an AAI sequence, false with 0 adds one word to it.
TEST_F(HubRequests, TheFlashKeepsTheAaiSequenceRules) {
    BuildHub(AaiPart());
    sim::SpiFlash& flash = Flash();
    const uint8_t word[2] = {0x12, 0x34};
    // Without a write enable the start is dropped and recorded as WriteWithoutWel.
    flash.Transfer({0xAD, true, 0x10, word, 2});
    EXPECT_EQ(dock->Violations().Count(ViolationKind::WriteWithoutWel), 1u);
    flash.Command(0x06);
    flash.Transfer({0xAD, false, 0, word, 2});
    EXPECT_EQ(dock->Violations().Count(ViolationKind::MalformedCommand), 1u) << "a word needs a start first";
    // A start at 0x10 and one following word write 0x12 0x34 twice, at 0x10 and 0x12.
    flash.Transfer({0xAD, true, 0x10, word, 2});
    flash.Transfer({0xAD, false, 0, word, 2});
    // Opcode 0x20 in mid-sequence is refused and erases nothing: sector 0 still holds the words
    // below.
    flash.CommandAt(0x20, 0);
    EXPECT_EQ(dock->Violations().Count(ViolationKind::MalformedCommand), 2u) << "only words and write-disable";
    // The three-byte word is refused and writes nothing at 0x14, which still reads 0xFF below.
    flash.Transfer({0xAD, false, 0, word, 3});
    EXPECT_EQ(dock->Violations().Count(ViolationKind::MalformedCommand), 3u) << "a word is two bytes";
    // Opcode 0x04 ends the sequence and clears the write-enable latch, so any later word is
    // malformed.
    flash.Command(0x04);
    EXPECT_EQ(flash.Contents(0x10, 5), (std::vector<uint8_t>{0x12, 0x34, 0x12, 0x34, 0xFF}));
    EXPECT_FALSE(flash.WriteEnabled());
    flash.Transfer({0xAD, false, 0, word, 2});
    EXPECT_EQ(dock->Violations().Count(ViolationKind::MalformedCommand), 4u) << "the sequence is over";
}

}  // namespace
