// The engine's reads of the hub's flash on the virtual dock: image fields (version, region tag,
// size, stored checksum), the host-bridge version over the banks, and area reads, against what the
// flash holds; failed and short replies make each reader fail cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineDockFixture.h"
#include "support/HubImageBuilder.h"

namespace engine_dock {
namespace {

using testing_support::HubImageBuilder;

constexpr uint32_t kBank = 0x10000;  // the table's erase unit, the bank size of the host-bridge reads

// The stored checksum of an image built by HubImageBuilder: big-endian in its last two bytes.
int StoredChecksum(const std::vector<uint8_t>& image) { return image[image.size() - 2] << 8 | image[image.size() - 1]; }

// Fixture whose hub flash holds chosen images at bank offsets, read back through the engine and
// compared with the simulated flash directly.
class RegionReadsOnDock : public EngineDockTest {
protected:
    // A 5869 hub (kind 11) whose four 64 KB banks hold the given images; identified, so that it is
    // in ISP mode as after every identification.
    void BuildBanks(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& images) {
        sim::DockDescription d = OneHub(PartA());
        for (const auto& [address, bytes] : images) d.hubs[0].flashImages.push_back({address, bytes});
        Build(d);
        // Kind 11 is the 5869 hub. The identification also puts it in ISP mode, which the flash
        // reads below need.
        ASSERT_EQ(engine->HubInitial(0), 11);
    }
    // Reads the simulated flash directly, independent of the engine, as the reference for area
    // reads.
    std::vector<uint8_t> Held(uint32_t address, size_t n) { return Flash().Contents(address, n); }
};

// HubImageBuilder(3) defaults to the "XROM" tag and a 64 KB size, and SizeKb(32) gives 32 KB. An
// erased bank's tag reads as four 0xFF characters.
TEST_F(RegionReadsOnDock, ImageFieldsAreWhatTheFlashHolds) {
    const std::vector<uint8_t> xrom = HubImageBuilder(3).Version(0x0123).Build();
    const std::vector<uint8_t> host = HubImageBuilder(3).BankTag("HOST").SizeKb(32).Version(0x0201).Build();
    BuildBanks({{0, xrom}, {2 * kBank, host}});
    EXPECT_EQ(engine->ReadXromFwVersion(0), 0x0123);
    EXPECT_EQ(engine->ReadXromString(0, 0), "XROM");
    EXPECT_EQ(engine->ReadXromImageSize(0, 0), 64u * 1024u);
    EXPECT_EQ(engine->ReadXromCheckSum(0, 0, 11), StoredChecksum(xrom));
    EXPECT_EQ(engine->ReadXromFwVersion(2 * kBank), 0x0201);
    EXPECT_EQ(engine->ReadXromString(0, 2 * kBank), "HOST");
    EXPECT_EQ(engine->ReadXromImageSize(0, 2 * kBank), 32u * 1024u);
    EXPECT_EQ(engine->ReadXromCheckSum(0, 2 * kBank, 11), StoredChecksum(host));
    EXPECT_EQ(engine->ReadXromString(0, kBank), std::string(4, '\xFF')) << "an erased bank";
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

TEST_F(RegionReadsOnDock, Kind7KeepsItsChecksumAtAFixedPlace) {
    sim::DockDescription d = OneHub(PartA());
    // This running hub id makes identification return kind 7, whose checksum position does not
    // come from the image size field.
    d.hubs[0].strings.runningHubId = "5826001";
    const std::vector<uint8_t> image = HubImageBuilder(2).Version(0x0042).Build();  // 24 KB
    d.hubs[0].flashImages.push_back({0, image});
    Build(d);
    ASSERT_EQ(engine->HubInitial(0), 7);
    EXPECT_EQ(engine->ReadXromCheckSum(0, 0, 7), StoredChecksum(image));
    EXPECT_EQ(engine->ReadXromFwVersion(0), 0x0042);
}

struct HostCase {
    const char* name;
    std::vector<std::pair<int, uint16_t>> hostBanks;  // bank, version of a HOST image
    int expected;
};

// A HOST image in bank 1 wins even over a higher one in bank 2 (0x0301 over 0x0400). Between banks
// 2 and 3 the higher version wins. With no HOST bank, the result is -1. Bank 0 always holds an
// untagged image.
TEST_F(RegionReadsOnDock, TheHostBridgeVersionComesFromTheBanksTaggedHost) {
    const HostCase cases[] = {
        {"Banks2And3", {{2, 0x0201}, {3, 0x0202}}, 0x0202},
        {"Bank2Higher", {{2, 0x0210}, {3, 0x0202}}, 0x0210},
        {"Bank1First", {{1, 0x0301}, {2, 0x0400}}, 0x0301},
        {"OnlyBank3", {{3, 0x0207}}, 0x0207},
        {"None", {}, -1},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> images = {{0, HubImageBuilder(3).Build()}};
        for (const auto& [bank, version] : c.hostBanks)
            images.push_back({bank * kBank, HubImageBuilder(3).BankTag("HOST").SizeKb(32).Version(version).Build()});
        BuildBanks(images);
        EXPECT_EQ(engine->ReadHostBridgeVersion(), c.expected);
        EXPECT_EQ(dock->Violations().Size(), 0u);
    }
}

TEST_F(RegionReadsOnDock, AreaReadsReturnTheFlashBytes) {
    BuildBanks({{0, HubImageBuilder(3).Build()}, {kBank, HubImageBuilder(3).Version(0x0777).Build()},
                {2 * kBank, HubImageBuilder(3).BankTag("HOST").SizeKb(32).Build()}});
    std::vector<uint8_t> across(0x180);
    dock->ClearRequests();
    // Starting 0x80 bytes before the 64 KB boundary, the 0x180-byte read spans both banks.
    ASSERT_TRUE(engine->ReadFlashData(across.data(), 0x180, kBank - 0x80, 0)) << engine->LastError();
    EXPECT_EQ(across, Held(kBank - 0x80, 0x180));
    bool sawNextBank = false;
    // The test expects the packet at the boundary to carry wValue 0x1000 and index 0.
    for (const sim::RequestLogEntry& r : dock->UsbRequests())
        sawNextBank |= r.setup.request == 0x82 && r.setup.value == 0x1000 && r.setup.index == 0x0000;
    EXPECT_TRUE(sawNextBank) << "the packet after the boundary carries the next wValue";

    std::vector<uint8_t> bank2(0x80);
    ASSERT_TRUE(engine->ReadBankData(0, 0, 2 * kBank + 0x100, 0x80, bank2.data()));
    EXPECT_EQ(bank2, Held(2 * kBank + 0x100, 0x80));

    std::vector<uint8_t> header(100);
    // ReadBankArea returns the bytes from offset 0x100 of bank 0, not from its start.
    ASSERT_TRUE(engine->ReadBankArea(header.data(), 100, 0, 0));
    EXPECT_EQ(header, Held(0x100, 100));

    std::vector<uint8_t> xrom(0x40);
    ASSERT_TRUE(engine->ReadXrom(xrom.data(), 0x0200, 0x40, 0, true));
    EXPECT_EQ(xrom, Held(0x0200, 0x40));
    const size_t before = dock->UsbRequests().size();
    // 0x7F00 plus 0x200 runs to 0x8100, past kind 11's XROM area. The read is refused before any
    // USB request, so the log size stays unchanged.
    EXPECT_FALSE(engine->ReadXrom(xrom.data(), 0x7F00, 0x200, 0, true)) << "past the XROM area of kind 11";
    EXPECT_EQ(dock->UsbRequests().size(), before);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

// ---- Failed and short replies ----

struct FieldFault {
    const char* name;
    sim::FaultKind kind;
    // Bytes returned by a short reply. It is unused by the stall and timeout kinds.
    uint32_t replyBytes;
};

// Each field reader fails with its own sentinel: -1, an empty string, or size 0. The checksum also
// gives -1 because its position comes from the size read. The host-bridge version needs three
// failed reads before it gives up. The final version read shows that one injected failure is used
// up and the hub answers again.
TEST_F(RegionReadsOnDock, FieldReadsFailCleanlyOnFailedAndShortReplies) {
    const FieldFault faults[] = {
        {"Stall", sim::FaultKind::Stall, 0},
        {"Timeout", sim::FaultKind::Timeout, 0},
        {"ShortReply", sim::FaultKind::ShortReply, 2},
        {"EmptyReply", sim::FaultKind::ShortReply, 0},
    };
    for (const FieldFault& f : faults) {
        SCOPED_TRACE(f.name);
        BuildBanks({{0, HubImageBuilder(3).Version(0x0123).Build()},
                    {2 * kBank, HubImageBuilder(3).BankTag("HOST").SizeKb(32).Build()}});
        FailNext(0x82, f.kind, 1, f.replyBytes);
        EXPECT_EQ(engine->ReadXromFwVersion(0), -1);
        FailNext(0x82, f.kind, 1, f.replyBytes);
        EXPECT_EQ(engine->ReadXromString(0, 0), "");
        FailNext(0x82, f.kind, 1, f.replyBytes);
        EXPECT_EQ(engine->ReadXromImageSize(0, 0), 0u);
        FailNext(0x82, f.kind, 1, f.replyBytes);
        EXPECT_EQ(engine->ReadXromCheckSum(0, 0, 11), -1) << "no size, no checksum position";
        FailNext(0x82, f.kind, 3, f.replyBytes);
        EXPECT_EQ(engine->ReadHostBridgeVersion(), -1) << "no bank's tag could be read";
        EXPECT_EQ(engine->ReadXromFwVersion(0), 0x0123) << "the hub answers again";
        EXPECT_EQ(dock->Violations().Size(), 0u);
    }
}

// A 0x100-byte read from kBank-0x80 sends the packet at the boundary with wValue 0x1000. One short
// reply of 10 bytes is retried successfully. Two stalls exhaust both tries and end with error 422.
TEST_F(RegionReadsOnDock, APacketIsTriedTwice) {
    BuildBanks({{0, HubImageBuilder(3).Build()}, {kBank, HubImageBuilder(3).Version(0x0777).Build()}});
    std::vector<uint8_t> data(0x100);
    sim::FaultRule once;
    once.request = 0x82;
    once.value = 0x1000;
    once.kind = sim::FaultKind::ShortReply;
    once.replyBytes = 10;
    once.times = 1;
    dock->InjectFault(once);
    ASSERT_TRUE(engine->ReadFlashData(data.data(), 0x100, kBank - 0x80, 0)) << "the second try succeeds";
    EXPECT_EQ(data, Held(kBank - 0x80, 0x100));

    sim::FaultRule twice = once;
    twice.kind = sim::FaultKind::Stall;
    twice.times = 2;
    dock->InjectFault(twice);
    EXPECT_FALSE(engine->ReadFlashData(data.data(), 0x100, kBank - 0x80, 0));
    EXPECT_EQ(engine->LastError(), "422 Error:Read data failed! address 0x0");
}

// After one injected disconnect, later reads of every kind fail as well, not just the next
// request.
TEST_F(RegionReadsOnDock, ADockThatDropsOffTheBusFailsEveryRead) {
    BuildBanks({{0, HubImageBuilder(3).Build()}});
    FailNext(0x82, sim::FaultKind::Disconnect);
    std::vector<uint8_t> data(0x200);
    EXPECT_FALSE(engine->ReadFlashData(data.data(), 0x200, 0, 0));
    EXPECT_EQ(engine->ReadXromFwVersion(0), -1);
    EXPECT_EQ(engine->ReadHostBridgeVersion(), -1);
}

}  // namespace
}  // namespace engine_dock
