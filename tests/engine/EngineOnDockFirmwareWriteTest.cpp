// The older hubs' firmware writes on the virtual dock: what a bank holds afterwards (the working
// copy with its container ID, stamp and checksum), what the other bank keeps, the requests the
// writes send, and the refusals that come before any erase.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineDockFixture.h"
#include "engine/HubImageChecksum.h"
#include "support/OlderHubBoards.h"

namespace engine_dock {
namespace {

using testing_support::BankImage;
using testing_support::HubImageBuilder;
using Bytes = std::vector<uint8_t>;

// The GUID bytes of the fixed GUID source.
const Bytes kGuid = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

uint16_t StoredSum(const Bytes& region) {
    return static_cast<uint16_t>(region[region.size() - 2] << 8 | region[region.size() - 1]);
}

class FirmwareWriteOnDock : public EngineDockTest {
protected:
    void BuildBoard(int kind, const std::vector<std::pair<int, HubImageBuilder>>& banks = {},
                    const std::string& kvHub = "UUUIsp=1\n", const sim::SpiFlashPart& part = PartA()) {
        sim::DockDescription d;
        d.listSerial = 9;
        d.hubs.push_back(testing_support::OlderHubBoard(kind, part));
        for (const auto& [bank, image] : banks) testing_support::PlaceBank(d.hubs[0], kind, bank, image);
        Build(d, {}, kvHub);
        ASSERT_EQ(engine->HubInitial(0), kind) << engine->LastError();
    }
    Bytes Region(uint32_t address, uint32_t size) { return Flash().Contents(address, size); }
    bool Erased(uint32_t address, uint32_t size) {
        const Bytes bytes = Region(address, size);
        return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
    }
    bool AnyErase() const {
        for (const sim::RequestLogEntry& r : dock->UsbRequests())
            if ((r.setup.request == 0x83 || r.setup.request == 0xA3) && (r.setup.value & 0xFF) == 1 &&
                r.setup.length == 0)
                return true;
        return false;
    }
};

TEST_F(FirmwareWriteOnDock, AKind7ImageGoesIntoBank1AsItsWorkingCopyAndBank0IsKept) {
    const HubImageBuilder old = BankImage(7).Version(0x0100);
    BuildBoard(7, {{0, old}});
    Bytes image = BankImage(7).Version(0x0105).Build();
    uint8_t progress = 0;
    ASSERT_TRUE(engine->UpdateHubFirmware(0, 7, 1, 1, 1, image.data(), static_cast<uint32_t>(image.size()),
                                          &progress, "1216120", "202601010800"))
        << engine->LastError();
    const Bytes bank1 = Region(0x8000, 0x6000);
    EXPECT_EQ(Bytes(bank1.begin() + 0x1C0, bank1.begin() + 0x1D0), kGuid);
    EXPECT_EQ(std::string(bank1.begin() + 0x241, bank1.begin() + 0x248), "1216120");
    EXPECT_EQ(std::string(bank1.begin() + 0x254, bank1.begin() + 0x260), "202601010800");
    EXPECT_EQ(StoredSum(bank1), HubImageBuilder::Sum(bank1, 0x5FFE));
    EXPECT_EQ(bank1[0x10E], 0x05);
    EXPECT_EQ(Region(0, 0x6000), old.Build()) << "bank 0 untouched";
    EXPECT_EQ(progress, 99);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

}  // namespace
}  // namespace engine_dock
