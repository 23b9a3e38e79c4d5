// The Realtek scaler model: its ISP engine, the protections of its flash and the mailbox of its
// microcontroller, driven with the register transfers the hub forwards.
#include <gtest/gtest.h>

#include "ScalerChipFixture.h"
#include "sim/dock/chips/RealtekScaler.h"

namespace {

using scalerchip::Answer;
using scalerchip::Bytes;
using sim::ChipAnswer;
using sim::ViolationKind;

// Registers travel as OUT 0xAB writes and IN 0xAA reads. The value packs the register in its high
// byte and the device in its low byte, so register 0x6F of device 0x94, the ISP engine, is 0x6F94.
class RealtekScalerModel : public scalerchip::ScalerChipTest {
protected:
    void Make(const sim::RealtekScalerDescription& d) { scaler = std::make_unique<sim::RealtekScaler>(d, settings, violations); }
    Answer Write(uint8_t device, uint8_t reg, const Bytes& data) {
        return Send(*scaler, 0x40, 0xAB, static_cast<uint16_t>(reg << 8 | device), data);
    }
    Answer Read(uint8_t device, uint8_t reg, uint16_t length = 1) {
        return Send(*scaler, 0xC0, 0xAA, static_cast<uint16_t>(reg << 8 | device), {}, length);
    }
    void Isp(uint8_t reg, uint8_t value) { ASSERT_EQ(Write(0x94, reg, {value}).answer, ChipAnswer::Done); }
    // Three registers hold the address high byte first: 0x10000 is written as 0x01, 0x00, 0x00.
    void Address(uint32_t a) {
        Isp(0x64, static_cast<uint8_t>(a >> 16));
        Isp(0x65, static_cast<uint8_t>(a >> 8));
        Isp(0x66, static_cast<uint8_t>(a));
    }
    // Polls 0x60 until the instruction ends; the number of reads that showed it busy.
    int WaitInstruction() {
        int busy = 0;
        while (Read(0x94, 0x60).data[0] & 1) {
            ++busy;
            clock.Advance(10);
            // Gives up after 1001 busy reads, about 10 s of virtual time, so a stuck instruction
            // ends the loop instead of hanging the test.
            if (busy > 1000) break;
        }
        return busy;
    }
    void Erase(uint8_t opcode, uint32_t address) {
        Address(address);
        Isp(0x61, opcode);
        // 0xB9 in 0x60 starts the instruction whose opcode 0x61 holds, at the address set just
        // before.
        Isp(0x60, 0xB9);
        WaitInstruction();
    }
    void Program(uint32_t address, const Bytes& bytes) {
        Isp(0x6D, 2);
        // Length minus one: 2 bytes store 1 and 256 store 255, while an empty `bytes` would also
        // store 255.
        Isp(0x71, static_cast<uint8_t>(bytes.size() - 1));
        Address(address);
        Write(0x94, 0x70, bytes);
        Isp(0x6F, 0xA0);
        while (Read(0x94, 0x6F).data[0] & 0x20) clock.Advance(1);
    }

    std::unique_ptr<sim::RealtekScaler> scaler;
};

TEST_F(RealtekScalerModel, WritesAreSwallowedUntilTheStatusIsClearedAndThePinReleased) {
    sim::RealtekScalerDescription d;
    d.flashStatus = 0x9C;
    d.writeProtectPin = {{0xFF30, 0x08, 0x08}};
    Make(d);
    // 0x80 in 0x6F opens ISP mode; without it, instructions are logged as outside ISP mode, as the
    // last test shows.
    Isp(0x6F, 0x80);
    // 0x9C has all of the 0x1C bits set, and while they are set the erase is refused as block
    // protection.
    Erase(0x20, 0);
    EXPECT_EQ(violations.Count(ViolationKind::WriteWhileProtected), 1u) << "block protection";
    Isp(0x64, 0x00);
    Isp(0x61, 0x01);
    Isp(0x60, 0x69);  // status write of 0x64's byte, write-enable first
    WaitInstruction();
    EXPECT_EQ(violations.Count(ViolationKind::WriteWhileProtected), 2u) << "the pin guards the status";
    Isp(0x30, 0x08);
    EXPECT_FALSE(scaler->PinAsserted());
    // 0x64 and 0x61 still hold 0 and 0x01, so starting the instruction again writes status 0, now
    // that the pin is released.
    Isp(0x60, 0x69);
    WaitInstruction();
    EXPECT_EQ(scaler->Flash().Status() & 0x1C, 0);
    Program(0x100, {0x12, 0x34});
    EXPECT_EQ(scaler->Flash().Contents(0x100, 2), (Bytes{0x12, 0x34}));
    EXPECT_EQ(violations.Count(ViolationKind::WriteWhileProtected), 2u);
}

TEST_F(RealtekScalerModel, TheBusyBitCoversItsPollsAndTheFlashsTime) {
    Make({});
    Isp(0x6F, 0x80);
    Erase(0xD8, 0x10000);
    EXPECT_EQ(violations.Size(), 0u);
    Address(0x10000);
    Isp(0x61, 0xD8);
    Isp(0x60, 0xB9);
    // Three reads with no clock advance still show busy; only after 1000 ms is bit 0 clear.
    EXPECT_EQ(Read(0x94, 0x60).data[0] & 1, 1);
    EXPECT_EQ(Read(0x94, 0x60).data[0] & 1, 1);
    // Past its polls the block erase's own time still shows.
    EXPECT_EQ(Read(0x94, 0x60).data[0] & 1, 1);
    clock.Advance(1000);
    EXPECT_EQ(Read(0x94, 0x60).data[0] & 1, 0);
}

TEST_F(RealtekScalerModel, AProgramMayNotCrossAPageAndTheCrcCoversTheRange) {
    Make({});
    Isp(0x6F, 0x80);
    // 0x80 + 256 bytes runs to 0x17F, across the page boundary at 0x100, and is logged as a page
    // wrap.
    Program(0x80, Bytes(256, 0x00));
    EXPECT_EQ(violations.Count(ViolationKind::PageWrap), 1u);
    // The CRC of the one erased byte at 0x200 (start and end inclusive).
    Address(0x200);
    // 0x72 to 0x74 hold the end address 0x000200, equal to the start, so the range is one byte.
    Isp(0x72, 0);
    Isp(0x73, 0x02);
    Isp(0x74, 0x00);
    // 0x84 in 0x6F starts the CRC; bit 0x04 stays set until it ends, and 0x75 then holds the
    // result.
    Isp(0x6F, 0x84);
    while (Read(0x94, 0x6F).data[0] & 0x04) clock.Advance(1);
    EXPECT_EQ(Read(0x94, 0x75).data[0], 0xF3);
}

TEST_F(RealtekScalerModel, TheMailboxOpensNamesTheOtherBankAndConfirmsTheFlaggedOne) {
    sim::RealtekScalerDescription d;
    d.banks = {{0x00, 0x70000}, {0x08, 0xF0000}};
    d.flashImages = {{0x70000, {0xAA, 0xFF}}};
    Make(d);
    // Device 0x6A does not answer until the mailbox is opened through device 0x6E.
    EXPECT_EQ(Read(0x6A, 0x23).answer, ChipAnswer::NotMine) << "closed";
    ASSERT_EQ(Read(0x6E, 0x23).answer, ChipAnswer::Done);
    Write(0x6E, 0x71, {0x81, 0xAA, 0x34});
    ASSERT_TRUE(scaler->MailboxOpen());
    Write(0x6A, 0xCA, {2});
    EXPECT_EQ(Read(0x6A, 0xCA, 4).data, (Bytes{0, 0, 0, 0})) << "not answered yet";
    clock.Advance(settings.realtekMailboxReplyMs);
    // Command 2 names the other bank: 0x08 is bank 1's first field.
    EXPECT_EQ(Read(0x6A, 0xCA, 4).data, (Bytes{0xCA, 0x08, 0, 0}));
    Write(0x6A, 0xCA, {4});
    clock.Advance(settings.realtekMailboxReplyMs);
    // Command 4 gives that bank's address high byte first: 0x00, 0x0F, 0x00, 0x00 is 0xF0000.
    EXPECT_EQ(Read(0x6A, 0xCA, 5).data, (Bytes{0xCA, 0x00, 0x0F, 0x00, 0x00}));

    // Restarted without the new bank's flag: it stays on its bank and says so.
    Isp(0xEE, 0x02);
    // Bank 1 does not yet begin with the 0xAA, 0xFF that bank 0's image starts with, so the
    // restart stays on bank 0 and command 6 reports 0x10.
    EXPECT_EQ(scaler->RunningBank(), 0u);
    Write(0x6A, 0xCA, {6});
    clock.Advance(settings.realtekMailboxReplyMs);
    EXPECT_EQ(Read(0x6A, 0xCA, 2).data, (Bytes{0xCA, 0x10}));

    // Named again and flagged: it restarts into it, and 7 confirms it.
    Write(0x6A, 0xCA, {2});
    // Command 2 above names bank 1 again, and these two bytes supply its start, so the restart
    // below runs bank 1.
    scaler->Flash().Load(0xF0000, {0xAA, 0xFF});
    Isp(0xEE, 0x02);
    EXPECT_EQ(scaler->RunningBank(), 1u);
    Write(0x6A, 0xCA, {6});
    clock.Advance(settings.realtekMailboxReplyMs);
    EXPECT_EQ(Read(0x6A, 0xCA, 2).data, (Bytes{0xCA, 0x00}));
    EXPECT_EQ(scaler->CommittedBank(), 0u);
    // The running bank is committed only by command 7. The commit outlasts the power cycle, which
    // closes the mailbox.
    Write(0x6A, 0xCA, {7});
    EXPECT_EQ(scaler->CommittedBank(), 1u);
    scaler->PowerCycle();
    EXPECT_EQ(scaler->RunningBank(), 1u);
    EXPECT_FALSE(scaler->MailboxOpen());
    EXPECT_EQ(violations.Size(), 0u);
}

TEST_F(RealtekScalerModel, OtherDevicesAndRequestsAreNotItsOwn) {
    sim::RealtekScalerDescription d;
    d.mcuAnswers = false;
    Make(d);
    EXPECT_EQ(Read(0x6E, 0x23).answer, ChipAnswer::NotMine);
    EXPECT_EQ(Read(0x50, 0x00).answer, ChipAnswer::NotMine);
    EXPECT_EQ(Send(*scaler, 0xC0, 0xAD, 0x0094, {}, 1).answer, ChipAnswer::NotMine);
    // The read code sent as an OUT is the one request logged; the foreign device and request code
    // return NotMine silently.
    EXPECT_EQ(Send(*scaler, 0x40, 0xAA, 0x6F94, {0}).answer, ChipAnswer::Stalled) << "a read code sent as OUT";
    EXPECT_EQ(violations.Count(ViolationKind::UnknownRequest), 1u);
    Isp(0x61, 0x9F);
    Isp(0x60, 0x47);
    EXPECT_EQ(violations.Count(ViolationKind::RequestOutsideIspMode), 1u);
}

}  // namespace
