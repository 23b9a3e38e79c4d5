// The MStar scaler model: its serial-debug and ISP modes, the write-protect GPIO, page programs in
// five packets and DDC/CI, driven with the requests the hub forwards.
#include <gtest/gtest.h>

#include "ScalerChipFixture.h"
#include "sim/dock/chips/MStarScaler.h"

namespace {

using scalerchip::Answer;
using scalerchip::Bytes;
using sim::ChipAnswer;
using sim::ViolationKind;

// Each test builds one model through Make and talks to it through request 0x7E, whose value picks
// the channel: 1 for serial debug, 0 for ISP, and 0x10 to 0xD0 for the five page packets.
class MStarScalerModel : public scalerchip::ScalerChipTest {
protected:
    // Replaces any earlier model; every helper below dereferences `scaler`, so each test calls
    // this first. With a default description the MSTAR key stalls until the two 0xA8 writes, as
    // the first test shows.
    void Make(const sim::MStarScalerDescription& d = {}) {
        scaler = std::make_unique<sim::MStarScaler>(d, settings, violations);
    }
    ChipAnswer Debug(const Bytes& bytes) { return Send(*scaler, 0x40, 0x7E, 0x0001, bytes).answer; }
    ChipAnswer IspWrite(const Bytes& bytes) { return Send(*scaler, 0x40, 0x7E, 0x0000, bytes).answer; }
    // Serial debug on, watchdogs off, the GPIO released, ISP mode on.
    void OpenIsp() {
        ASSERT_EQ(Debug({'S', 'E', 'R', 'D', 'B'}), ChipAnswer::Done);
        Debug({0x10, 0x06, 0xA8, 0x00});
        Debug({0x10, 0x07, 0xA8, 0x00});
        Debug({0x10, 0x04, 0x34, 0x10});
        // 0xEF here and the 0xFF of the GPIO test differ only in bit 4, and writing 0xFF puts the
        // pin back to protecting the flash.
        Debug({0x10, 0x04, 0x36, 0xEF});
        ASSERT_EQ(IspWrite({'M', 'S', 'T', 'A', 'R'}), ChipAnswer::Done);
    }
    void EraseSector(uint32_t address) {
        // Each ISP command opens with 0x10 and its bytes and closes with 0x12; the read test shows
        // a request stalling while a command is still open.
        IspWrite({0x10, 0x06});
        IspWrite({0x12});
        IspWrite({0x10, 0x20, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                  static_cast<uint8_t>(address)});
        IspWrite({0x12});
        clock.Advance(100);
    }
    // The page's five packets, in `order`.
    void SendPage(uint32_t address, const Bytes& page, const std::vector<size_t>& order = {0, 1, 2, 3, 4}) {
        // The five packets split the 256-byte page as 59 + 64 + 64 + 64 + 5. Packet 0 adds a
        // five-byte header, making 64 bytes, and bytes 251 to 255 travel alone at value 0xD0.
        // `page` needs at least 256 bytes, since the ranges are taken unchecked.
        static const uint16_t kValues[] = {0x10, 0x20, 0x30, 0x40, 0xD0};
        static const size_t kFrom[] = {0, 59, 123, 187, 251}, kCount[] = {59, 64, 64, 64, 5};
        for (size_t p : order) {
            Bytes packet;
            // The header's low address byte is 0, so an address of 0x1234 programs the page at
            // 0x1200.
            if (p == 0) packet = {0x10, 0x02, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8), 0};
            packet.insert(packet.end(), page.begin() + static_cast<std::ptrdiff_t>(kFrom[p]),
                          page.begin() + static_cast<std::ptrdiff_t>(kFrom[p] + kCount[p]));
            Send(*scaler, 0x40, 0x7E, kValues[p], packet);
        }
        clock.Advance(10);
    }

    std::unique_ptr<sim::MStarScaler> scaler;
};

TEST_F(MStarScalerModel, ModesOpenInTheirOrder) {
    Make();
    EXPECT_EQ(Debug({0x10, 0x06, 0xA8, 0x00}), ChipAnswer::Stalled) << "before SERDB";
    EXPECT_EQ(Debug({'S', 'E', 'R', 'D', 'B'}), ChipAnswer::Done);
    EXPECT_EQ(IspWrite({'M', 'S', 'T', 'A', 'R'}), ChipAnswer::Stalled) << "the TSUM watchdogs still run";
    Debug({0x10, 0x06, 0xA8, 0x00});
    Debug({0x10, 0x07, 0xA8, 0x00});
    // Value 3 with the first three bytes of the 0xA8 write, then an IN with value 3, reads back
    // one byte: 0 after the writes above.
    EXPECT_EQ(Send(*scaler, 0x40, 0x7E, 0x0003, {0x10, 0x07, 0xA8}).answer, ChipAnswer::Done);
    EXPECT_EQ(Send(*scaler, 0xC0, 0x7D, 0x0003, {}, 1).data, Bytes{0x00});
    EXPECT_EQ(IspWrite({'M', 'S', 'T', 'A', 'R'}), ChipAnswer::Done);
    EXPECT_TRUE(scaler->InIspMode());
    // 0x24 is the '$' of the next message; after it ISP commands stall, so it ends ISP mode, while
    // serial debug lasts until 'E'.
    EXPECT_EQ(IspWrite({0x24}), ChipAnswer::Done);
    EXPECT_EQ(IspWrite({0x10, 0x9F}), ChipAnswer::Stalled) << "after '$'";
    EXPECT_EQ(Debug({'E'}), ChipAnswer::Done);
    EXPECT_FALSE(scaler->InSerialDebugMode());
    // The three stalls above: the write before SERDB, MSTAR while the watchdogs run, and the ISP
    // command after '$'.
    EXPECT_EQ(violations.Count(ViolationKind::RequestOutsideIspMode), 3u);
}

TEST_F(MStarScalerModel, AnR2CpuMustBePausedFirst) {
    sim::MStarScalerDescription d;
    d.tsum = false;
    d.r2Cpu = true;
    Make(d);
    Debug({'S', 'E', 'R', 'D', 'B'});
    EXPECT_EQ(IspWrite({'M', 'S', 'T', 'A', 'R'}), ChipAnswer::Stalled);
    // With tsum off no watchdog writes are needed; for an R2 CPU this six-byte debug write is what
    // lets MSTAR through.
    Debug({0x10, 0x00, 0x10, 0x0F, 0xD7, 0x80});
    EXPECT_EQ(IspWrite({'M', 'S', 'T', 'A', 'R'}), ChipAnswer::Done);
}

TEST_F(MStarScalerModel, PagesProgramFromFivePacketsInOrderWhileTheGpioReleasesThePin) {
    Make();
    OpenIsp();
    EraseSector(0x1000);
    Bytes page(256);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7);
    // Packet 2 before packet 1: the model programs none of the page, which stays erased at 0xFF.
    SendPage(0x1000, page, {0, 2, 1, 3, 4});
    EXPECT_EQ(scaler->Flash().Contents(0x1000, 256), Bytes(256, 0xFF)) << "out of order: nothing programmed";
    EXPECT_GE(violations.Count(ViolationKind::MalformedCommand), 1u);
    SendPage(0x1000, page);
    EXPECT_EQ(scaler->Flash().Contents(0x1000, 256), page);

    // The GPIO's output enabled again: the pin protects the flash.
    Send(*scaler, 0x40, 0x7E, 0x0001, {0x10, 0x04, 0x36, 0xFF});
    EXPECT_TRUE(scaler->PinAsserted());
    // With the pin asserted the erase is refused and counted once, and the page programmed above
    // survives.
    EraseSector(0x1000);
    EXPECT_EQ(scaler->Flash().Contents(0x1000, 256), page);
    EXPECT_EQ(violations.Count(ViolationKind::WriteWhileProtected), 1u);
}

TEST_F(MStarScalerModel, WithoutTheHubsWriteEnableAPageProgramIsRefused) {
    // Set before Make so the model sees it. SendPage sends no write enable of its own, so none
    // reaches the flash.
    settings.mstarHubWriteEnablesBeforePagePrograms = false;
    Make();
    OpenIsp();
    SendPage(0x2000, Bytes(256, 0x00));
    EXPECT_EQ(scaler->Flash().Contents(0x2000, 256), Bytes(256, 0xFF));
    EXPECT_EQ(violations.Count(ViolationKind::WriteWithoutWel), 1u);
}

TEST_F(MStarScalerModel, ReadsClockTheFlashAndTheIdRepeats) {
    sim::MStarScalerDescription d;
    d.flashImages = {{0x3000, {1, 2, 3, 4, 5, 6}}};
    Make(d);
    OpenIsp();
    IspWrite({0x10, 0x03, 0x00, 0x30, 0x00});
    // 0x11 turns the open read to clocking out data, and each IN continues where the last one
    // stopped: four bytes, then bytes 5 and 6.
    IspWrite({0x11});
    EXPECT_EQ(Send(*scaler, 0xC0, 0x7D, 0x0000, {}, 4).data, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Send(*scaler, 0xC0, 0x7D, 0x0000, {}, 2).data, (Bytes{5, 6}));
    IspWrite({0x12});
    IspWrite({0x10, 0x9F});
    IspWrite({0x11});
    EXPECT_EQ(Send(*scaler, 0xC0, 0x7D, 0x0000, {}, 2).data, (Bytes{0xC8, 0x40}));
    EXPECT_EQ(Send(*scaler, 0xC0, 0x7D, 0x0000, {}, 1).data, (Bytes{0x16}));
    // Value 0x0504 stalls while the 0x9F command is open and answers once 0x12 has closed it.
    EXPECT_EQ(Send(*scaler, 0xC0, 0x7D, 0x0504, {}, 1).answer, ChipAnswer::Stalled) << "a command is open";
    IspWrite({0x12});
    EXPECT_EQ(Send(*scaler, 0xC0, 0x7D, 0x0504, {}, 1).data, Bytes{0x00});
}

TEST_F(MStarScalerModel, DdcciAnswersValidMessagesOnly) {
    sim::MStarScalerDescription d;
    d.ddcciReply = {'o', 1, 2, 3, 4, 5, 6, 0xAA, 0x55};
    Make(d);
    // The last byte must be the XOR of the six before it, 0x77 as computed below, so 0x00 is
    // refused and logged.
    EXPECT_EQ(Send(*scaler, 0x40, 0x7C, 0, {0x6E, 0x51, 0x83, 0xCD, 0x01, 0x07, 0x00}).answer, ChipAnswer::Done);
    // Send pre-fills IN buffers with 0xEE, so these zeros come from the model, which has no reply
    // yet.
    EXPECT_EQ(Send(*scaler, 0xC0, 0x7F, 1, {}, 4).data, Bytes(4, 0x00)) << "a wrong checksum is ignored";
    EXPECT_EQ(violations.Count(ViolationKind::MalformedCommand), 1u);
    const uint8_t x = 0x6E ^ 0x51 ^ 0x83 ^ 0xCD ^ 0x01 ^ 0x07;
    Send(*scaler, 0x40, 0x7C, 0, {0x6E, 0x51, 0x83, 0xCD, 0x01, 0x07, x});
    // Nine reply bytes, then 0 for the tenth byte read past the reply.
    EXPECT_EQ(Send(*scaler, 0xC0, 0x7F, 1, {}, 10).data, (Bytes{'o', 1, 2, 3, 4, 5, 6, 0xAA, 0x55, 0}));
}

}  // namespace
