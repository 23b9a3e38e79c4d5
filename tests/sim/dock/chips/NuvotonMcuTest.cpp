// The Nuvoton microcontroller's ISP loader behind the hub's pass-through, driven through the
// filter driver's wire: replies, their timing, the packet sequence and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/dock/chips/NuvotonMcu.h"
#include "sim/dock/DockFixture.h"
#include "support/DockImages.h"

namespace {

using sim::ViolationKind;
namespace wire = dockwire;
using Bytes = std::vector<uint8_t>;

// Builds a 60-byte packet whose bytes 0 to 3 hold `number` little-endian, then sets each (offset,
// value) pair; offsets must stay below 60.
Bytes Packet(uint32_t number, std::initializer_list<std::pair<size_t, uint8_t>> bytes = {}) {
    Bytes p(60, 0);
    for (size_t i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(number >> (8 * i));
    for (const auto& [at, value] : bytes) p[at] = value;
    return p;
}

class NuvotonMcuTest : public docktest::DockTest {
protected:
    void SetUp() override {
        sim::DockDescription d;
        d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, docktest::TestPart()));
        testing_support::PlaceRunningFirmware(d.hubs[0]);
        // Keeps a pointer to the chip the maker just made, so tests can read its APROM and its
        // count of bytes written.
        d.hubs[0].bridgedChips.push_back([this](const sim::BridgedChipContext& context) {
            auto made = sim::NuvotonMcu::Maker(sim::NuvotonMcuDescription{})(context);
            mcu = static_cast<sim::NuvotonMcu*>(made.get());
            return made;
        });
        Build(d);
    }
    bool PassThrough(bool on) { return Send(0x40, 0xB6, on ? 1 : 0, 0, 1, {0}).ok; }
    // The value carries the command code, with index 0x60 and exactly 60 bytes; a 64-byte OUT is
    // refused.
    bool Command(uint8_t code, const Bytes& packet) { return Send(0x40, 0xB4, code, 0x60, 60, packet).ok; }
    Bytes Reply() {
        wire::Result r = Send(0xC0, 0xB5, 0, 0x60, 64);
        EXPECT_TRUE(r.ok);
        // A failed read yields an empty vector after the EXPECT has already marked the failure.
        return r.ok ? wire::Data(r) : Bytes{};
    }

    sim::NuvotonMcu* mcu = nullptr;
};

TEST_F(NuvotonMcuTest, ThePassThroughGatesTheLoaderAndMalformedRequestsAreRecorded) {
    EXPECT_FALSE(Command(0xA6, Packet(0)));
    EXPECT_FALSE(Send(0xC0, 0xB5, 0, 0x60, 64).ok);
    // Before the pass-through is on, requests are NAKed without any violation.
    EXPECT_EQ(dock->Violations().Size(), 0u) << "out of reach is a NAK";
    ASSERT_TRUE(PassThrough(true));
    EXPECT_EQ(Reply(), Bytes(64, 0));
    // Four malformed requests follow, each logged: 64 bytes instead of 60, index 0x61,
    // pass-through value 2 and the unknown code 0xA7.
    EXPECT_FALSE(Send(0x40, 0xB4, 0xA6, 0x60, 64, Bytes(64, 0)).ok);
    EXPECT_FALSE(Send(0xC0, 0xB5, 0, 0x61, 64).ok);
    EXPECT_FALSE(Send(0x40, 0xB6, 2, 0, 1, {0}).ok);
    EXPECT_FALSE(Command(0xA7, Packet(0)));
    EXPECT_EQ(dock->Violations().Count(ViolationKind::UnknownRequest), 4u);
}

TEST_F(NuvotonMcuTest, RepliesEchoTheSumAndNextNumberOnceTheyAreReady) {
    ASSERT_TRUE(PassThrough(true));
    ASSERT_TRUE(Command(0xA6, Packet(0)));
    Bytes version = Reply();
    // Bytes 0 to 3 echo the sum 0xA6 of code plus packet, bytes 4 to 7 the next number 1, and byte
    // 8 is 0x30.
    EXPECT_EQ(Bytes(version.begin(), version.begin() + 9), (Bytes{0xA6, 0, 0, 0, 1, 0, 0, 0, 0x30}));
    ASSERT_TRUE(Command(0xA4, Packet(1, {{4, 1}})));
    clock.Advance(10);
    const Bytes synced = Reply();
    // 0xA4 + packet number 1 + byte 4 set to 1 gives 0xA6, written as 0xA4 + 2; the next number is
    // 2.
    EXPECT_EQ(Bytes(synced.begin(), synced.begin() + 6), (Bytes{0xA4 + 2, 0, 0, 0, 2, 0}));
    ASSERT_TRUE(Command(0xA0, Packet(3, {{8, 100}, {12, 0x11}, {59, 0x22}})));
    EXPECT_EQ(Reply()[4], 2) << "the erase is still running: the last reply";
    // Sent while the erase that 0xA0 started still runs: it is logged and never answered, since
    // the later reply carries number 4, the one after packet 3.
    ASSERT_TRUE(Command(0x00, Packet(5)));
    EXPECT_EQ(dock->Violations().Count(ViolationKind::CommandWhileBusy), 1u);
    clock.Advance(500);
    const Bytes reply = Reply();
    // 0xA0 + 3 + 100 + 0x11 + 0x22 = 0x13A.
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 6), (Bytes{0x3A, 0x01, 0, 0, 4, 0}));
}

TEST_F(NuvotonMcuTest, APacketOutOfSequenceIsNotProgrammed) {
    ASSERT_TRUE(PassThrough(true));
    ASSERT_TRUE(Command(0xA4, Packet(1, {{4, 1}})));
    clock.Advance(10);
    ASSERT_TRUE(Command(0xA0, Packet(3, {{8, 160}, {12, 0xA1}})));
    clock.Advance(500);
    ASSERT_TRUE(Command(0x00, Packet(7, {{4, 0xB1}})));  // 5 expected
    clock.Advance(10);
    // 7 + 1 = 8: the number is echoed even though the packet's data is dropped.
    EXPECT_EQ(Reply()[4], 8) << "the reply still echoes the number";
    ASSERT_TRUE(Command(0x00, Packet(5, {{4, 0xC1}})));
    clock.Advance(10);
    // Packet 3 under 0xA0 puts its bytes 12 to 59 at APROM 0 to 47, and packet 5 puts bytes 4 to
    // 59 at 48 to 103. That is 48 + 56 = 104 bytes, none from packet 7.
    EXPECT_EQ(mcu->Aprom().Contents(0, 1), (Bytes{0xA1}));
    EXPECT_EQ(mcu->Aprom().Contents(48, 1), (Bytes{0xC1}));
    EXPECT_EQ(mcu->BytesWritten(), 104u);
    EXPECT_EQ(dock->Violations().Count(ViolationKind::MalformedCommand), 1u);
}

}  // namespace

namespace {

TEST_F(NuvotonMcuTest, APowerLossBeforeAPacketIsProgrammedLeavesHalfOfIt) {
    ASSERT_TRUE(PassThrough(true));
    ASSERT_TRUE(Command(0xA4, Packet(1, {{4, 1}})));
    clock.Advance(10);
    ASSERT_TRUE(Command(0xA0, Packet(3, {{8, 160}, {12, 0x00}, {59, 0x00}})));
    clock.Advance(500);
    // No clock advance follows, so packet 5's 56 data bytes are still being programmed when the
    // reply read meets the power loss; 28 is half of 56.
    ASSERT_TRUE(Command(0x00, Packet(5, {{4, 0x00}, {31, 0x00}, {32, 0x00}, {59, 0x00}})));
    dock->InjectFault(sim::FaultRule::OnRequestCode(0xB5, sim::FaultKind::PowerLoss));
    EXPECT_FALSE(Send(0xC0, 0xB5, 0, 0x60, 64).ok) << "the reply read meets the power loss";
    EXPECT_EQ(mcu->Aprom().Contents(48, 28), Bytes(28, 0x00)) << "the first half of the packet's data";
    EXPECT_EQ(mcu->Aprom().Contents(76, 28), Bytes(28, 0xFF)) << "the second half never programmed";
    EXPECT_EQ(mcu->Aprom().Contents(0, 48), Bytes(48, 0x00)) << "the packet before it was done";
}

}  // namespace
