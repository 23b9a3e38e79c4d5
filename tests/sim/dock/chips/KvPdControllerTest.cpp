// The hub maker's Power Delivery controllers behind the hub's bridge request 0xA9, driven through
// the filter driver's wire: boot from the banks, the sink switch and the ISP code, bank transfers,
// the software reset, the version record, port selection and the shared flash.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "sim/dock/chips/KvPdController.h"
#include "sim/dock/DockFixture.h"
#include "support/DockImages.h"
#include "support/PdImageBuilder.h"

namespace {

using docktest::DockTest;
using sim::ViolationKind;
using testing_support::PdImageBuilder;
namespace wire = dockwire;

// Builds a valid controller image carrying the given version; the seed defaults to 7.
std::vector<uint8_t> Image(uint16_t version, uint8_t seed = 7) { return PdImageBuilder().Version(version).Seed(seed).Build(); }

// Drives request 0xA9 on one twin hub with a Power Delivery description and running firmware. The
// low byte of wValue selects a sub-command, and its upper bits carry fields such as the bank or
// the port.
class PdBridge : public DockTest {
protected:
    void BuildPd(const sim::PdControllerDescription& pd, const sim::DockModelSettings& settings = {}) {
        sim::DockDescription d;
        d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, docktest::TestPart()));
        d.hubs[0].pd = pd;
        testing_support::PlaceRunningFirmware(d);
        Build(d, settings);
    }
    // One controller whose banks hold `bank0` and `bank1`.
    void BuildOne(std::vector<uint8_t> bank0, std::vector<uint8_t> bank1 = {}, const sim::DockModelSettings& s = {}) {
        sim::PdControllerDescription pd;
        pd.controllers[0].bank0 = std::move(bank0);
        pd.controllers[0].bank1 = std::move(bank1);
        BuildPd(pd, s);
    }
    // Dereferences without a check, so it only suits builds with a PD description.
    sim::KvPdController& Pd() { return *dock->Hub(0).Pd(); }

    // Out sends OUT 0xA9 with wLength set to the data size, In asks for length bytes; wIndex is
    // always 0.
    wire::Result Out(uint16_t value, const std::vector<uint8_t>& data = {}) {
        return Send(0x40, 0xA9, value, 0, static_cast<uint16_t>(data.size()), data);
    }
    wire::Result In(uint16_t value, uint16_t length) { return Send(0xC0, 0xA9, value, 0, length); }
    // A failed read is flagged and returns 0xEE, so the caller's comparison still runs against a
    // defined value.
    uint8_t Byte(uint16_t value) {
        wire::Result r = In(value, 1);
        EXPECT_TRUE(r.ok) << std::hex << value;
        return r.ok ? r.buffer[16] : 0xEE;
    }
    // Sub-command 0x0D returns the six-byte version record.
    std::vector<uint8_t> VersionRecord() { return wire::Data(In(0x000D, 6)); }
    // Sink, then ISP mode, as the programmers do.
    void IntoIsp() {
        // Sub-command 1 switches to the sink role and 3 enters the ISP code; state byte 0x0000
        // reads 0 once the ISP code runs and 1 while the firmware runs.
        ASSERT_TRUE(Out(0x0001).ok);
        ASSERT_TRUE(Out(0x0003).ok);
        ASSERT_EQ(Byte(0x0000), 0);
    }
    // A whole chunked write of `bytes` into `bank`.
    void WriteBank(int bank, const std::vector<uint8_t>& bytes) {
        // Each 64-byte chunk goes as bank << 9 | more | 4, with more (0x100) set on every chunk
        // but the last: the first of two chunks into bank 1 is 0x0304, the last into bank 0 is
        // 0x0004. A short final chunk is padded with 0xFF, and an empty vector sends nothing.
        for (size_t at = 0; at < bytes.size(); at += 64) {
            const bool last = bytes.size() - at <= 64;
            std::vector<uint8_t> chunk(64, 0xFF);
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + 64, bytes.size())), chunk.begin());
            ASSERT_TRUE(Out(static_cast<uint16_t>(bank << 9 | (last ? 0 : 0x100) | 4), chunk).ok) << at;
        }
    }
    std::vector<uint8_t> ReadBank(int bank, size_t length) {
        std::vector<uint8_t> out;
        for (size_t at = 0; at < length; at += 64) {
            const bool last = length - at <= 64;
            // The same chunking with sub-command 6; only the wanted part of the final 64-byte
            // answer is kept, so ReadBank(1, 16) sends one 0x0206 and keeps 16 bytes.
            wire::Result r = In(static_cast<uint16_t>(bank << 9 | (last ? 0 : 0x100) | 6), 64);
            EXPECT_TRUE(r.ok) << at;
            const std::vector<uint8_t> data = wire::Data(r);
            out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(64, length - at)));
        }
        return out;
    }
};

// ---- Boot ----

struct BootCase {
    // Bank contents, boot order and checksum setting, then the bank expected to boot (none means
    // the ISP code runs) and the version the record must then report.
    const char* name;
    std::vector<uint8_t> bank0, bank1;
    sim::PdBootOrder order;
    bool checksum;
    std::optional<int> booted;
    uint16_t version;
};

// Record bytes 0-1 hold the version low byte first and byte 2 the running block: 3 for bank 0, 2
// for bank 1, 0 when no bank booted. A bad checksum boots only with checking off; the size-digit
// mismatch and an erased bank are refused.
TEST_F(PdBridge, TheControllerBootsAValidBankElseRunsItsIspCode) {
    const std::vector<uint8_t> v1 = Image(1111), v2 = Image(2222);
    const std::vector<uint8_t> badSum = PdImageBuilder().Version(3333).WrongChecksum().Build();
    const std::vector<uint8_t> noSign = PdImageBuilder().Version(4444).WrongSignature().Build();
    const std::vector<uint8_t> digits = PdImageBuilder().Version(5555).SizeDigits(48).Build();  // 32 KB saying 48
    using O = sim::PdBootOrder;
    const BootCase cases[] = {
        {"Bank0", v1, v2, O::Bank0First, true, 0, 1111},
        {"Bank1First", v1, v2, O::Bank1First, true, 1, 2222},
        {"Bank0Invalid", noSign, v2, O::Bank0First, true, 1, 2222},
        {"BadChecksum", badSum, {}, O::Bank0First, true, std::nullopt, 0},
        {"ChecksumNotChecked", badSum, {}, O::Bank0First, false, 0, 3333},
        {"SizeDigitsLie", digits, {}, O::Bank0First, true, std::nullopt, 0},
        {"Erased", {}, {}, O::Bank0First, true, std::nullopt, 0},
    };
    for (const BootCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DockModelSettings s;
        s.pdBootOrder = c.order;
        s.pdBootChecksChecksum = c.checksum;
        BuildOne(c.bank0, c.bank1, s);
        EXPECT_EQ(Pd().BootedBank(0), c.booted);
        EXPECT_EQ(Byte(0x0000), c.booted ? 1 : 0) << "running state";
        const std::vector<uint8_t> record = VersionRecord();
        ASSERT_EQ(record.size(), 6u);
        EXPECT_EQ(record[0] | record[1] << 8, c.version);
        EXPECT_EQ(record[2], !c.booted ? 0 : *c.booted == 0 ? 3 : 2) << "running block";
    }
}

// ---- Sink switch and ISP code ----

TEST_F(PdBridge, IspModeNeedsTheSinkRole) {
    BuildOne(Image(1000));
    // Status byte 0x0001 reads 0x80 for a source and 0x81 for a sink. The ISP entry sent as a
    // source is accepted without a violation but leaves the firmware running.
    EXPECT_EQ(Byte(0x0001), 0x80) << "a source";
    ASSERT_TRUE(Out(0x0003).ok);
    EXPECT_EQ(Byte(0x0000), 1) << "a source keeps running its firmware";
    ASSERT_TRUE(Out(0x0001).ok);
    EXPECT_EQ(Byte(0x0001), 0x81);
    ASSERT_TRUE(Out(0x0003).ok);
    EXPECT_EQ(Byte(0x0000), 0);
    EXPECT_TRUE(Pd().RunsIspCode(0));
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

TEST_F(PdBridge, AControllerThatRefusesTheSinkRoleStaysInItsFirmware) {
    sim::PdControllerDescription pd;
    pd.controllers[0].bank0 = Image(1000);
    // acceptsSink false keeps the controller a source, and pdNotSinkStatus sets the byte it then
    // reports, 0x00 here.
    pd.controllers[0].acceptsSink = false;
    sim::DockModelSettings s;
    s.pdNotSinkStatus = 0x00;
    BuildPd(pd, s);
    ASSERT_TRUE(Out(0x0001).ok);
    EXPECT_EQ(Byte(0x0001), 0x00);
    ASSERT_TRUE(Out(0x0003).ok);
    EXPECT_EQ(Byte(0x0000), 1);
    // The second build reuses s with pdIspNeedsSink off, and no sink switch is sent before the ISP
    // entry.
    s.pdIspNeedsSink = false;
    BuildPd(pd, s);
    ASSERT_TRUE(Out(0x0003).ok);
    EXPECT_EQ(Byte(0x0000), 0) << "with the setting off a source enters its ISP code too";
}

TEST_F(PdBridge, TheIspCodeRunsOnlyAfterTheEntryTime) {
    sim::DockModelSettings s;
    s.pdIspEntryMs = 250;
    // With transfers taking no time, the state still shows firmware at 249 ms, and the ISP code
    // runs at exactly 250 ms.
    s.controlTransferMs = 0;  // only the entry time passes
    BuildOne(Image(1000), {}, s);
    ASSERT_TRUE(Out(0x0001).ok);
    ASSERT_TRUE(Out(0x0003).ok);
    clock.Advance(249);
    EXPECT_EQ(Byte(0x0000), 1);
    clock.Advance(1);
    EXPECT_EQ(Byte(0x0000), 0);
}

// ---- Banks ----

TEST_F(PdBridge, AWriteTransferErasesItsBankAndTheResetBootsTheNewImage) {
    // The first chunk erases the whole of bank 0; the image fills its start and the rest stays
    // 0xFF. Sub-command 5 reports bank validity, and the running version changes only at the
    // reset, sub-command 7, after which the controller is a source running the new image (2345)
    // with one restart counted.
    BuildOne(Image(1000, 1), Image(1001, 2));
    IntoIsp();
    const std::vector<uint8_t> fresh = Image(2345, 9);
    WriteBank(0, fresh);
    EXPECT_EQ(Byte(0x0005), 1) << "bank 0 holds a valid image";
    EXPECT_EQ(ReadBank(0, fresh.size()), fresh);
    const sim::KvPdController::Bank& bank0 = Pd().BankBytes(0, 0);
    EXPECT_TRUE(std::all_of(bank0.begin() + static_cast<std::ptrdiff_t>(fresh.size()), bank0.end(),
                            [](uint8_t b) { return b == 0xFF; }))
        << "the rest of the bank was erased";
    EXPECT_EQ(Pd().Version(0), 1000) << "the running version until the restart";

    ASSERT_TRUE(Out(0x0007).ok);
    EXPECT_EQ(Pd().Restarts(0), 1u);
    EXPECT_FALSE(Pd().IsSink(0)) << "a restart comes back as a source";
    EXPECT_EQ(Byte(0x0000), 1);
    const std::vector<uint8_t> record = VersionRecord();
    EXPECT_EQ(record[0] | record[1] << 8, 2345);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

TEST_F(PdBridge, TheEraseChunkLeavesItsBankBlankAndAnotherSubCommandEndsTheTransfer) {
    BuildOne(Image(1000), Image(1001));
    IntoIsp();
    // The erase at a transfer's first chunk leaves bank 1 blank, and the sub-commands sent after
    // it end the transfer, so WriteBank(1, ...) starts again at byte 0.
    ASSERT_TRUE(Out(0x0304, std::vector<uint8_t>(8, 0xFF)).ok) << "one 8-byte chunk, more to follow";
    EXPECT_EQ(Byte(0x0205), 0) << "bank 1 is blank";
    EXPECT_EQ(ReadBank(1, 16), std::vector<uint8_t>(16, 0xFF));
    const std::vector<uint8_t> fresh = Image(3000);
    WriteBank(1, fresh);
    EXPECT_EQ(Pd().BankBytes(0, 1)[0], fresh[0]) << "the new transfer starts at the bank's start";
    EXPECT_EQ(Byte(0x0205), 1);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

TEST_F(PdBridge, ChunksOutsideTheIspCodeOrPastTheBankAreRefused) {
    BuildOne(Image(1000));
    // Outside the ISP code a chunk and a chunk read are both refused as PdRequestRefused, and bank
    // 0 still equals the image padded to kBankSize with 0xFF.
    EXPECT_FALSE(Out(0x0004, std::vector<uint8_t>(64, 0)).ok) << "the firmware runs";
    EXPECT_FALSE(In(0x0006, 64).ok);
    EXPECT_EQ(dock->Violations().Count(ViolationKind::PdRequestRefused), 2u);
    EXPECT_EQ(Pd().BankBytes(0, 0), [] {
        std::vector<uint8_t> b = Image(1000);
        b.resize(sim::KvPdController::kBankSize, 0xFF);
        return b;
    }()) << "nothing was erased";

    IntoIsp();
    // A full bank in kBankSize / 64 chunks ends with the last flag; the next 0x0104 starts a fresh
    // transfer at byte 0, and with the loop it fills the bank again, so one more chunk is past the
    // end and is the third refusal.
    WriteBank(0, std::vector<uint8_t>(sim::KvPdController::kBankSize, 0x00));
    ASSERT_TRUE(Out(0x0104, std::vector<uint8_t>(64, 0)).ok) << "a fresh transfer";
    for (size_t i = 1; i < sim::KvPdController::kBankSize / 64; ++i) ASSERT_TRUE(Out(0x0104, std::vector<uint8_t>(64, 0)).ok);
    EXPECT_FALSE(Out(0x0004, std::vector<uint8_t>(64, 0)).ok) << "past the bank's end";
    EXPECT_EQ(dock->Violations().Count(ViolationKind::PdRequestRefused), 3u);
}

// ---- Ports ----

TEST_F(PdBridge, TheVersionRecordCarriesBothControllersAndTheSelectedOnesBlock) {
    sim::PdControllerDescription pd;
    // Controller 0 boots bank 0 (1234 = 0x04D2, block 3) and controller 1 bank 1 (4321 = 0x10E1).
    // The record carries both versions, and byte 2 holds the selected port's block: port 0's until
    // 0x0109 selects port 1. Sub-command 0x0A answers 2 and 2 here.
    pd.controllers.resize(2);
    pd.controllers[0].bank0 = Image(1234);
    pd.controllers[1].bank1 = Image(4321);
    BuildPd(pd);
    std::vector<uint8_t> record = VersionRecord();
    EXPECT_EQ(record, (std::vector<uint8_t>{0xD2, 0x04, 3, 0xE1, 0x10, 0}));
    EXPECT_EQ(wire::Data(In(0x000A, 2)), (std::vector<uint8_t>{2, 2}));
    ASSERT_TRUE(Out(0x0109).ok);
    EXPECT_EQ(VersionRecord()[2], 2) << "port 1 booted its bank 1";
    // The sink switch then acts only on the selected port.
    ASSERT_TRUE(Out(0x0001).ok);
    EXPECT_TRUE(Pd().IsSink(1));
    EXPECT_FALSE(Pd().IsSink(0));

    // Selecting port 2, where no controller exists, makes the next In stall without a violation.
    ASSERT_TRUE(Out(0x0209).ok);
    EXPECT_FALSE(In(0x0000, 1).ok) << "nobody answers at port 2";
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

TEST_F(PdBridge, FirmwareWithoutTwoBankRecoveryReportsBlock1) {
    sim::PdControllerDescription pd;
    pd.controllers[0].bank0 = Image(1000);
    pd.controllers[0].twoBankRecovery = false;
    BuildPd(pd);
    // Bank 0 booted, yet the block byte reads 1 rather than 3.
    EXPECT_EQ(VersionRecord()[2], 1);
}

TEST_F(PdBridge, UnknownFormsStallAndAreRecorded) {
    BuildOne(Image(1000));
    // Each of the five malformed forms below adds one UnknownRequest, the nonzero wIndex among
    // them.
    EXPECT_FALSE(Send(0xC0, 0xA9, 0x0000, 1, 1).ok) << "wIndex 1";
    EXPECT_FALSE(Out(0x0002).ok);
    EXPECT_FALSE(Out(0x000D, std::vector<uint8_t>(64, 0)).ok);
    EXPECT_FALSE(In(0x0003, 1).ok);
    EXPECT_FALSE(Out(0x0107).ok) << "a reset has no fields";
    EXPECT_EQ(dock->Violations().Count(ViolationKind::UnknownRequest), 5u);
}

TEST_F(PdBridge, AHubWithoutAControllerStallsTheBridge) {
    // BuildOneHub describes no PD controller.
    BuildOneHub();
    EXPECT_FALSE(Send(0xC0, 0xA9, 0x000A, 0, 2).ok);
    EXPECT_EQ(dock->Violations().Count(ViolationKind::UnknownRequest), 1u);
}

// ---- Shared flash ----

class SharedFlash : public PdBridge {
protected:
    void BuildShared(const sim::DockModelSettings& s = {}) {
        sim::PdControllerDescription pd;
        // updateMethod 1 gives a controller with no banks that boots from the image placed in the
        // hub's flash at 0x10000.
        pd.updateMethod = 1;
        sim::DockDescription d;
        d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, docktest::TestPart()));
        d.hubs[0].pd = pd;
        d.hubs[0].flashImages.push_back({0x10000, Image(2468)});
        testing_support::PlaceRunningFirmware(d);
        Build(d, s);
    }
};

TEST_F(SharedFlash, TheControllerBootsFromTheHubsFlashAndHasNoBanks) {
    BuildShared();
    EXPECT_EQ(Pd().Version(0), 2468);
    // The block byte reads 1 and 0x0A answers 1 and 1; a chunk write is refused even in the ISP
    // code.
    EXPECT_EQ(VersionRecord()[2], 1);
    EXPECT_EQ(wire::Data(In(0x000A, 2)), (std::vector<uint8_t>{1, 1}));
    IntoIsp();
    EXPECT_FALSE(Out(0x0004, std::vector<uint8_t>(64, 0)).ok);
    EXPECT_EQ(dock->Violations().Count(ViolationKind::PdRequestRefused), 1u);
}

TEST_F(SharedFlash, TheHubWritesOnlyAfterTheHandOver) {
    BuildShared();
    ASSERT_TRUE(EnterIsp().ok);
    // Reads are answered while the controller holds the flash; 0x09 0xA4 is 2468 high byte first,
    // the version the image was built with.
    EXPECT_EQ(ReadFlash(0x10000 + 32720, 2), (std::vector<uint8_t>{0x09, 0xA4})) << "reads go on";
    // Erasing before the hand-over is refused as SharedFlashNotHeld, and the hand-over itself,
    // sub-command 0x0E, is refused while the firmware runs.
    EXPECT_FALSE(EraseSector(0x10000).ok);
    EXPECT_EQ(dock->Violations().Count(ViolationKind::SharedFlashNotHeld), 1u);
    EXPECT_FALSE(Out(0x000E).ok) << "the controller still runs its firmware";
    EXPECT_EQ(dock->Violations().Count(ViolationKind::PdRequestRefused), 1u);

    // In the ISP code the hand-over succeeds and the hub's erase goes through.
    IntoIsp();
    ASSERT_TRUE(Out(0x000E).ok);
    EXPECT_TRUE(Pd().HubHoldsSharedFlash());
    ASSERT_TRUE(EraseSector(0x10000).ok);
    WaitReadyMs();
    EXPECT_EQ(Flash().Contents(0x10000, 4), std::vector<uint8_t>(4, 0xFF));

    // The reset returns the flash to the controller; with the image's first sector erased it finds
    // no firmware, reports version 0 and runs its ISP code.
    ASSERT_TRUE(Out(0x0007).ok);
    EXPECT_FALSE(Pd().HubHoldsSharedFlash()) << "the restart takes the flash back";
    EXPECT_EQ(Pd().Version(0), 0) << "it found no firmware";
    EXPECT_TRUE(Pd().RunsIspCode(0));
}

TEST_F(SharedFlash, ReadsCanBeRefusedToo) {
    sim::DockModelSettings s;
    // With sharedFlashReadsWhilePdHolds off, even a data read before the hand-over stalls as
    // SharedFlashNotHeld.
    s.sharedFlashReadsWhilePdHolds = false;
    BuildShared(s);
    ASSERT_TRUE(EnterIsp().ok);
    EXPECT_FALSE(Send(0xC0, 0x82, 0x1000, 0, 4).ok);
    EXPECT_EQ(dock->Violations().Count(ViolationKind::SharedFlashNotHeld), 1u);
}

TEST_F(SharedFlash, PowerLossRestartsTheControllers) {
    BuildShared();
    IntoIsp();
    ASSERT_TRUE(Out(0x000E).ok);
    // Replug after the hand-over restarts the controller once; it takes the flash back and boots
    // the intact image instead of its ISP code.
    dock->Replug();
    EXPECT_FALSE(Pd().HubHoldsSharedFlash());
    EXPECT_EQ(Pd().Restarts(0), 1u);
    EXPECT_FALSE(Pd().RunsIspCode(0));
}

}  // namespace

namespace {

// A power loss while the controller still programs a chunk (`pdChunkProgramMs`): the chunks
// before it stay, the chunk holds its first half, and the controller boots the other bank.
TEST_F(PdBridge, APowerLossWhileAChunkIsProgrammedTearsItAndTheOtherBankBoots) {
    const std::vector<uint8_t> old = Image(1201);
    BuildOne(old, old);
    IntoIsp();
    std::vector<uint8_t> chunk(64, 0x00);
    // 0 << 9 | 0x100 | 4 is 0x0104, bank 0 with more to follow; the first chunk erases the bank.
    ASSERT_TRUE(Out(0 << 9 | 0x100 | 4, chunk).ok);
    ASSERT_TRUE(Out(0 << 9 | 0x100 | 4, chunk).ok);
    // The rule makes the next 0xA9 request fail with a power loss, which arrives while the second
    // chunk is still being programmed.
    dock->InjectFault(sim::FaultRule::OnRequestCode(0xA9, sim::FaultKind::PowerLoss));
    EXPECT_FALSE(Out(0 << 9 | 0x100 | 4, chunk).ok);
    const sim::KvPdController::Bank& bank0 = Pd().BankBytes(0, 0);
    // Bytes 0-63 hold the first chunk and 64-95 the first half of the torn second chunk, while
    // 96-127 stay erased; with bank 0 torn the controller boots bank 1.
    EXPECT_EQ(std::vector<uint8_t>(bank0.begin(), bank0.begin() + 96), std::vector<uint8_t>(96, 0x00));
    EXPECT_EQ(std::vector<uint8_t>(bank0.begin() + 96, bank0.begin() + 128), std::vector<uint8_t>(32, 0xFF));
    EXPECT_EQ(Pd().BootedBank(0), 1);
}

}  // namespace
