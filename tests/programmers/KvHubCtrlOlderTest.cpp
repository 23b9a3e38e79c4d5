// The hub programmer's road for the older chips on the virtual dock: a hub of each kind updated
// from a file through Isp, what its banks hold afterwards, the version it boots after a reset,
// and the refusals that come before any erase.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programmers/KvHubCtrl.h"
#include "programmers/HubUpdateDock.h"
#include "support/OlderHubBoards.h"

namespace {

using hubupdate::Bytes;
using testing_support::BankAddress;
using testing_support::BankImage;
using testing_support::HubImageBuilder;

uint16_t StoredSum(const Bytes& region) {
    return static_cast<uint16_t>(region[region.size() - 2] << 8 | region[region.size() - 1]);
}
uint16_t VersionOf(const Bytes& region) { return static_cast<uint16_t>(region[270] | region[271] << 8); }

// Where the kind's hub image carries its container ID.
size_t ContainerIdOffset(int kind) { return kind == 12 ? 0x1A3 : 0x1C0; }

// A kind's board and the image that its match accepts.
struct KindCase {
    int kind;
    std::string revision;  // of the board; empty: the board's own
    char bonding;          // of the board; 0: the board's own
    uint8_t imageBonding;
    uint32_t size;         // the bank image's size
};
const KindCase kKinds[] = {
    {2, "", 0, 0x40, 0x5000},     {7, "20", '8', 0x40, 0x6000}, {9, "20", '2', 0x00, 0x6000},
    {14, "", 0, 0x40, 0x8000},    {15, "", 0, 0x40, 0x8000},
};

class OlderRoadTest : public hubupdate::HubUpdateTest {
protected:
    // A board of `kind` whose bank 0 holds version 0x0100, found by a scan.
    std::unique_ptr<kvi::KvDevice> Board(int kind, const std::string& ini = "",
                                         const std::vector<std::pair<int, HubImageBuilder>>& banks = {}) {
        // The engine's own table: the same part, with a write delay of 2 ms and 64 KB erase units.
        kvi::FlashRecord engineRecord = hubupdate::PartRecord();
        engineRecord.bytes[12] = writeDelayMs;
        engineRecord.bytes[19] = 64;
        m_scratch.Write("KVFlash.fl", "[FlashInfo_V2]\nA=" + hubdock::Fields(engineRecord) + "\n");
        sim::HubDescription hub = testing_support::OlderHubBoard(kind, hubupdate::Part());
        if (!revision.empty()) hub.strings.revision = revision;
        if (bonding != 0) hub.strings.bonding = bonding;
        // The multi-token packets of 512 bytes and more are programmed page by page.
        modelSettings.hubSplitsDataWritesByPage = true;
        BuildHub(hub, ini);
        std::vector<std::pair<uint32_t, Bytes>> images;
        for (const auto& [bank, image] : banks) images.push_back({BankAddress(kind, bank), image.Build()});
        PowerOnWith(images);
        std::unique_ptr<kvi::KvDevice> device = Discover();
        dock->ClearRequests();
        return device;
    }
    kvi::IspItem Item(int32_t mode, const Bytes& file) {
        kvi::IspItem item;
        item.Type = kvi::ComponentType::Hub;
        item.Mode = mode;
        item.FwPath = WriteImage("older" + std::to_string(++m_count) + ".bin", file);
        return item;
    }
    Bytes Bank(int kind, int bank, uint32_t size) { return FlashAt(BankAddress(kind, bank), size); }
    // The bank holds a working copy of version `version`: its checksum, the container ID.
    void ExpectWritten(int kind, int bank, uint32_t size, uint16_t version) {
        const Bytes region = Bank(kind, bank, size);
        EXPECT_EQ(VersionOf(region), version) << "bank " << bank;
        EXPECT_EQ(StoredSum(region), HubImageBuilder::Sum(region, size - 2)) << "bank " << bank;
        const size_t id = ContainerIdOffset(kind);
        EXPECT_EQ(Bytes(region.begin() + static_cast<long>(id), region.begin() + static_cast<long>(id) + 16),
                  hubupdate::FixedGuidBytes())
            << "bank " << bank;
    }
    static std::string Revision(const KindCase& c) {
        return c.revision.empty() ? testing_support::OlderChipOf(c.kind).revision : c.revision;
    }
    uint8_t writeDelayMs = 2;
    std::string revision;
    char bonding = 0;
    int m_count = 0;
    kvi::KvHubCtrl ctrl;
};

TEST_F(OlderRoadTest, AHubOfEachKindInMode1GetsTheNewImageInBank0KeepsBank1AndBootsIt) {
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        revision = c.revision;
        bonding = c.bonding;
        const HubImageBuilder old = testing_support::MatchingImage(c.kind, Revision(c), c.imageBonding).Version(0x0100);
        std::unique_ptr<kvi::KvDevice> device = Board(c.kind, "", {{0, old}, {1, old}});
        ASSERT_NE(device, nullptr);
        kvi::IspItem item =
            Item(1, testing_support::MatchingImage(c.kind, Revision(c), c.imageBonding).Version(0x0105).Build());
        ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue) << CIspEx::GetInstance()->LastError();
        ExpectWritten(c.kind, 0, c.size, 0x0105);
        if (c.kind != 2) EXPECT_EQ(Bank(c.kind, 1, c.size), old.Build()) << "bank 1 untouched";
        EXPECT_FALSE(dock->Hub(0).InIspMode());
        EXPECT_EQ(dock->Violations().Size(), 0u);
        ASSERT_EQ(ctrl.Reset(device.get(), &item), kvi::kOk);
        std::unique_ptr<kvi::KvDevice> after = Rescan();
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(RunningVersion(*after), 0x0105);
    }
}

}  // namespace
