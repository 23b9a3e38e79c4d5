// The SPI flash chip on its own: erase, program, the write-enable latch, the busy time on the
// virtual clock, block protection and identification.
#include "sim/dock/SpiFlash.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/Host.h"
#include "sim/host/VirtualClock.h"

namespace {

using sim::ViolationKind;

// Each test gets a fresh virtual clock, a chip of 0x80000 bytes with 256-byte pages, one settings
// object and one violation log that the chip reports into.
class SpiFlashChip : public ::testing::Test {
protected:
    // The ScopedHost is kept in an optional so it can be built in the constructor body from a Host
    // whose clock points at this fixture's clock. It stays installed until the fixture is
    // destroyed.
    SpiFlashChip() {
        platform::Host h;
        h.clock = &clock;
        host.emplace(h);
    }

    // The three ID bytes given here are what the 0x9F reply returns in the identification test.
    static sim::SpiFlashPart Part() {
        sim::SpiFlashPart p = sim::SpiFlashPart::Typical("chip", 0xC8, 0x40, 0x13, 0x80000);
        p.pageSize = 256;
        return p;
    }

    // Advances the virtual clock by 10000 ms, which the tests treat as long enough for any
    // operation they start to finish.
    void Settle() { clock.Advance(10000); }
    // The chip needs a fresh write enable before each write, because the latch clears when the
    // operation completes. Any address inside a sector erases that whole 4 KiB sector.
    void Erase4k(uint32_t address) {
        flash.Command(sim::spi::kWriteEnable);
        flash.CommandAt(0x20, address);
        Settle();
    }
    void Program(uint32_t address, const std::vector<uint8_t>& data) {
        flash.Command(sim::spi::kWriteEnable);
        flash.Program(address, data);
        Settle();
    }

    sim::VirtualClock clock;
    std::optional<platform::ScopedHost> host;
    sim::DockModelSettings settings;
    sim::ViolationLog violations;
    sim::SpiFlash flash{Part(), settings, violations};
};

TEST_F(SpiFlashChip, EraseSetsTheWholeUnitTo0xFF) {
    // Loading 0x1002 zero bytes from 0x0FFF puts one zeroed byte on each side of the sector
    // 0x1000..0x1FFF, so the checks below show that the erase stops exactly at the sector bounds.
    flash.Load(0x0FFF, std::vector<uint8_t>(0x1002, 0x00));
    Erase4k(0x1800);  // any address inside the sector
    EXPECT_EQ(flash.Contents(0x1000, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
    EXPECT_EQ(flash.Contents(0x0FFF, 1), std::vector<uint8_t>{0x00});
    EXPECT_EQ(flash.Contents(0x2000, 1), std::vector<uint8_t>{0x00});
    EXPECT_EQ(violations.Size(), 0u);

    flash.Command(sim::spi::kWriteEnable);
    // Opcode 0xC7 erases the whole array.
    flash.Command(0xC7);
    Settle();
    EXPECT_EQ(flash.Array(), std::vector<uint8_t>(0x80000, 0xFF));
}

TEST_F(SpiFlashChip, ProgrammingOnlyClearsBitsAndRecordsAnUnerasedTarget) {
    Program(0x100, {0xF0, 0x3C});
    EXPECT_EQ(flash.Contents(0x100, 2), (std::vector<uint8_t>{0xF0, 0x3C}));
    EXPECT_EQ(violations.Size(), 0u) << "programming erased cells is fine";

    // The new value is ANDed into the cell: 0xF0 & 0x0F = 0x00. The one violation carries the
    // address of the first cell that needed a 0 -> 1 change.
    Program(0x100, {0x0F, 0x3C});  // the first byte needs 0 -> 1
    EXPECT_EQ(flash.Contents(0x100, 2), (std::vector<uint8_t>{0x00, 0x3C})) << "the chip ANDs";
    ASSERT_EQ(violations.Count(ViolationKind::ProgramOverUnerased), 1u);
    EXPECT_EQ(violations.Entries()[0].address, 0x100u);
}

TEST_F(SpiFlashChip, WritesWithoutWriteEnableAreIgnored) {
    // The program, the erase and the status write are each refused and logged once, so there are
    // three violations and no change to the array or the status.
    flash.Program(0x10, {0x00});
    flash.CommandAt(0x20, 0x0);
    flash.WriteStatus(0x1C);
    Settle();
    EXPECT_EQ(flash.Contents(0x10, 1), std::vector<uint8_t>{0xFF});
    EXPECT_EQ(flash.Status(), 0x00);
    EXPECT_EQ(violations.Count(ViolationKind::WriteWithoutWel), 3u);
}

TEST_F(SpiFlashChip, WriteEnableLatchClearsWhenTheOperationCompletes) {
    flash.Command(sim::spi::kWriteEnable);
    // After a write enable the status reads 0x02, the latch bit, and the status read repeats it
    // for every byte asked.
    EXPECT_EQ(flash.Reply(sim::spi::kReadStatus, 2), (std::vector<uint8_t>{0x02, 0x02}));
    flash.Program(0, {0x00});
    // 0x03 is the latch bit 0x02 plus the busy bit 0x01.
    EXPECT_EQ(flash.Status(), 0x03) << "busy, latch still set";
    Settle();
    EXPECT_EQ(flash.Status(), 0x00);
    flash.Program(1, {0x00});
    EXPECT_EQ(violations.Count(ViolationKind::WriteWithoutWel), 1u) << "one write enable, one write";

    flash.Command(sim::spi::kWriteEnable);
    flash.Command(sim::spi::kWriteDisable);
    EXPECT_FALSE(flash.WriteEnabled());
}

TEST_F(SpiFlashChip, BusyForThePartsEraseTimeOnTheVirtualClock) {
    // The sector erase time must exceed 1 ms so that advancing by sectorMs - 1 is a real step that
    // still leaves the chip busy.
    const uint32_t sectorMs = flash.Part().EraseMs(0x1000);
    ASSERT_GT(sectorMs, 1u);
    flash.Command(sim::spi::kWriteEnable);
    flash.CommandAt(0x20, 0x3000);
    clock.Advance(sectorMs - 1);
    EXPECT_TRUE(flash.Busy());

    // Only status reads are served while busy.
    flash.Load(0x8000, {0x12});
    // Load bypasses the bus, but a bus read while busy returns the settings' idle byte. The read
    // and the write enable below each count one CommandWhileBusy.
    EXPECT_EQ(flash.Read(0x8000, 1), std::vector<uint8_t>{settings.idleBusByte});
    flash.Command(sim::spi::kWriteEnable);
    EXPECT_EQ(violations.Count(ViolationKind::CommandWhileBusy), 2u);

    // Busy clears exactly when the full erase time has elapsed.
    clock.Advance(1);
    EXPECT_FALSE(flash.Busy());
    EXPECT_EQ(flash.Read(0x8000, 1), std::vector<uint8_t>{0x12});

    flash.Command(sim::spi::kWriteEnable);
    flash.Command(0x60);
    // The second erase keeps the chip busy for the part's EraseMs(0) time.
    clock.Advance(flash.Part().EraseMs(0) - 1);
    EXPECT_TRUE(flash.Busy());
    clock.Advance(1);
    EXPECT_FALSE(flash.Busy());
}

TEST_F(SpiFlashChip, ProtectedWritesAreSwallowedUntilTheProtectBitsAreCleared) {
    // SetStatusBits sets the protect bits 0x1C directly, without the write-enable sequence.
    flash.SetStatusBits(0x1C);
    flash.Load(0x2000, {0x55});
    // Program and Erase4k each send their own write enable, so both refusals are logged as
    // WriteWhileProtected rather than WriteWithoutWel.
    Program(0x2000, {0x00});
    Erase4k(0x2000);
    EXPECT_EQ(flash.Contents(0x2000, 1), std::vector<uint8_t>{0x55});
    EXPECT_EQ(violations.Count(ViolationKind::WriteWhileProtected), 2u);

    // The unprotect sequence: write enable, then a status write clearing the BP bits.
    flash.Command(sim::spi::kWriteEnable);
    flash.WriteStatus(0x00);
    EXPECT_TRUE(flash.Busy()) << "a status write takes the part's status-write time";
    Settle();
    EXPECT_EQ(flash.Status(), 0x00);
    Erase4k(0x2000);
    Program(0x2000, {0xA0});
    EXPECT_EQ(flash.Contents(0x2000, 1), std::vector<uint8_t>{0xA0});
    // The count is still 2, so nothing after the unprotect sequence was refused.
    EXPECT_EQ(violations.Count(ViolationKind::WriteWhileProtected), 2u);
}

TEST_F(SpiFlashChip, EnableWriteStatusAllowsOneStatusWrite) {
    // kEnableWriteStatus lets one status write through without a write enable. The second write,
    // setting 0x1C, is refused and is the single WriteWithoutWel below.
    flash.SetStatusBits(0x0C);
    flash.Command(sim::spi::kEnableWriteStatus);
    flash.WriteStatus(0x00);
    Settle();
    EXPECT_EQ(flash.Status(), 0x00);
    flash.WriteStatus(0x1C);
    Settle();
    EXPECT_EQ(flash.Status(), 0x00) << "the enable lasts one write";
    EXPECT_EQ(violations.Count(ViolationKind::WriteWithoutWel), 1u);
}

TEST_F(SpiFlashChip, GlobalUnlockOpcodeClearsProtectionAfterWriteEnable) {
    // A separate chip whose part declares 0x98 as its global unlock opcode. It shares the
    // fixture's settings and violation log.
    sim::SpiFlashPart part = Part();
    part.globalUnlockOpcode = 0x98;
    sim::SpiFlash chip(part, settings, violations);
    chip.SetStatusBits(0x3C);
    chip.Command(0x98);
    EXPECT_EQ(chip.Status(), 0x3C) << "ignored without write enable";
    chip.Command(sim::spi::kWriteEnable);
    chip.Command(0x98);
    // 0x3C with the protect bits 0x1C cleared leaves 0x20.
    EXPECT_EQ(chip.Status(), 0x20) << "only the protect bits clear";
}

TEST_F(SpiFlashChip, PageProgramWrapsWithinItsPage) {
    std::vector<uint8_t> data(4);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x10 + i);
    // Four bytes from 0x1FE: two fit before the 256-byte page ends at 0x200, and the other two
    // wrap to 0x100. Byte 0x200 stays erased and one PageWrap is logged.
    Program(0x1FE, data);
    EXPECT_EQ(flash.Contents(0x1FE, 2), (std::vector<uint8_t>{0x10, 0x11}));
    EXPECT_EQ(flash.Contents(0x100, 2), (std::vector<uint8_t>{0x12, 0x13})) << "wrapped to the page start";
    EXPECT_EQ(flash.Contents(0x200, 1), std::vector<uint8_t>{0xFF});
    EXPECT_EQ(violations.Count(ViolationKind::PageWrap), 1u);
}

TEST_F(SpiFlashChip, AddressesBeyondThePartWrap) {
    flash.Load(0x10, {0x77});
    // 0x80010 wraps to 0x10 on a 0x80000-byte part, and one AddressBeyondPart is logged.
    EXPECT_EQ(flash.Read(0x80010, 1), std::vector<uint8_t>{0x77});
    EXPECT_EQ(violations.Count(ViolationKind::AddressBeyondPart), 1u);
}

TEST_F(SpiFlashChip, IdentificationRepliesAndAddressPhase) {
    EXPECT_EQ(flash.Reply(0x9F, 3), (std::vector<uint8_t>{0xC8, 0x40, 0x13}));
    // The frame asks for an address phase and gives a two-byte input buffer. It is reused below
    // with opcode 0x9F.
    sim::SpiFrame res;
    std::vector<uint8_t> in(2);
    res.opcode = 0xAB;
    res.hasAddress = true;
    res.in = in.data();
    res.inSize = in.size();
    flash.Transfer(res);
    EXPECT_EQ(in, (std::vector<uint8_t>{0x13, 0x13})) << "after three dummy bytes, the ID repeats";
    // Without the address phase the part still takes the first three bytes as its address.
    EXPECT_EQ(flash.Reply(0xAB, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x13}));
    // With an address phase that JEDEC ID does not expect, the first three reply bytes are lost.
    res.opcode = 0x9F;
    flash.Transfer(res);
    EXPECT_EQ(in, (std::vector<uint8_t>{0xC8, 0x40}));
    // This read returns 0xFF bytes. Exactly one frame in the whole test counts as UnknownOpcode.
    EXPECT_EQ(flash.Reply(0x4B, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(violations.Count(ViolationKind::UnknownOpcode), 1u);
}

TEST_F(SpiFlashChip, MalformedCommandsAreIgnored) {
    // The write enable comes first so that the three frames below fail only because of their
    // shape. None of them starts a busy operation.
    flash.Command(sim::spi::kWriteEnable);
    flash.Command(0x20);  // sector erase without an address
    flash.CommandAt(0xC7, 0x1000);  // chip erase with one
    // Only the opcode is set, so the frame carries no data for the status write.
    flash.Transfer({sim::spi::kWriteStatus});  // status write without its value
    EXPECT_EQ(violations.Count(ViolationKind::MalformedCommand), 3u);
    EXPECT_FALSE(flash.Busy());
}

}  // namespace

namespace {

// A power loss while the flash is busy tears the operation: the first `tornWriteDonePercent` of
// its range hold the new state, the rest what they held before; once done, power loss changes
// nothing.
class SpiFlashPowerLoss : public SpiFlashChip {
protected:
    // Builds n bytes of the pattern i * 7 truncated to a byte, so the untouched part of a torn
    // range can be compared byte for byte with what it held before.
    std::vector<uint8_t> Old(size_t n) const {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
        return bytes;
    }
};

TEST_F(SpiFlashPowerLoss, AnEraseInProgressLeavesItsFirstHalfErasedAndTheRestAsItWas) {
    const std::vector<uint8_t> old = Old(0x1000);
    flash.Load(0x3000, old);
    flash.Command(sim::spi::kWriteEnable);
    flash.CommandAt(0x20, 0x3000);
    ASSERT_TRUE(flash.Busy());
    // The expectations assume the default settings tear an operation at half its range: 0x800 of
    // the 0x1000-byte sector is erased and the rest is unchanged.
    flash.PowerCycle();
    EXPECT_FALSE(flash.Busy());
    EXPECT_EQ(flash.Contents(0x3000, 0x800), std::vector<uint8_t>(0x800, 0xFF));
    EXPECT_EQ(flash.Contents(0x3800, 0x800), std::vector<uint8_t>(old.begin() + 0x800, old.end()));
}

TEST_F(SpiFlashPowerLoss, AProgramInProgressHoldsAMixOfItsPage) {
    flash.Command(sim::spi::kWriteEnable);
    // Without Settle the program is still running at the power cycle, so half of the 256-byte
    // page, 128 bytes, holds the new zeros.
    flash.Program(0x100, std::vector<uint8_t>(256, 0x00));
    flash.PowerCycle();
    EXPECT_EQ(flash.Contents(0x100, 128), std::vector<uint8_t>(128, 0x00));
    EXPECT_EQ(flash.Contents(0x180, 128), std::vector<uint8_t>(128, 0xFF));
}

TEST_F(SpiFlashPowerLoss, AFinishedOperationOrTheSettingOffKeepsWhatWasWritten) {
    // Program settles the clock, so the write has finished before power is lost.
    Program(0x200, std::vector<uint8_t>(256, 0x00));
    flash.PowerCycle();
    EXPECT_EQ(flash.Contents(0x200, 256), std::vector<uint8_t>(256, 0x00));

    // The setting is changed after the chip was built. The expectation relies on the chip seeing
    // the fixture's settings object at power-cycle time.
    settings.powerLossTearsRunningWrite = false;
    flash.Command(sim::spi::kWriteEnable);
    flash.Program(0x300, std::vector<uint8_t>(256, 0x00));
    flash.PowerCycle();
    EXPECT_EQ(flash.Contents(0x300, 256), std::vector<uint8_t>(256, 0x00));
}

}  // namespace
