// TI's Power Delivery controller and the Nuvoton microcontroller behind a dock's hub, updated from
// image files through the device agent as the tool does: scan, then an update of the item.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "agent/AgentDockFixture.h"
#include "sim/dock/chips/NuvotonMcu.h"
#include "sim/dock/chips/TiPdChip.h"
#include "support/TiPdImageBuilder.h"

namespace {

using kvi::ComponentType;
using testing_support::TiPdImageBuilder;
using Bytes = std::vector<uint8_t>;

// Each test builds its own dock. The fixture keeps raw pointers to the two simulated chips so a
// test can inspect their flash and state after the agent has worked through the hub. The maker's
// returned pointer keeps ownership, so these pointers are only good while the dock built here
// exists.
class ChipsThroughAgentTest : public agent_test::AgentDockTest {
protected:
    // A series 5 hub whose vendor string names a TI controller and a microcontroller, both behind it.
    void BuildDock() {
        sim::DockDescription d;
        // A series 5 hub on root port 2, running 0x0101 from its flash, with USB3 and USB2 handles
        // 0x31 and 0x21.
        sim::HubDescription hub = agent_test::Hub(hubupdate::Series5(), 2, 0x0101, 0x31, 0x21);
        hub.strings.tiPd = true;
        hub.strings.mcu = true;
        sim::TiPdChipDescription ti;
        // The TI controller starts from a full image of version 1, so the versions 2 and 3 written
        // later show up as changes.
        ti.flash = TiPdImageBuilder().Version(1).Seed(90).Full();
        // Each maker lambda wraps the chip's own maker so that it can capture the created chip's
        // address when the dock builds its bridged chips.
        hub.bridgedChips.push_back([this, ti](const sim::BridgedChipContext& context) {
            auto made = sim::TiPdChip::Maker(ti)(context);
            tiChip = static_cast<sim::TiPdChip*>(made.get());
            return made;
        });
        hub.bridgedChips.push_back([this](const sim::BridgedChipContext& context) {
            auto made = sim::NuvotonMcu::Maker(sim::NuvotonMcuDescription{})(context);
            mcu = static_cast<sim::NuvotonMcu*>(made.get());
            return made;
        });
        d.hubs.push_back(hub);
        Build(d);
        kvi::DeviceList list;
        ASSERT_EQ(Scan(list), kvi::kOk);
        ASSERT_EQ(list.size(), 1u);
        device = std::move(list[0]);
    }
    kvi::IspItem Item(ComponentType type, const std::string& name, const Bytes& image) {
        kvi::IspItem item;
        item.Type = type;
        // The agent reads the image from this scratch file, named by the wide path that WriteImage
        // returns.
        item.FwPath = WriteImage(name, image);
        return item;
    }

    std::unique_ptr<kvi::KvDevice> device;
    sim::TiPdChip* tiChip = nullptr;
    sim::NuvotonMcu* mcu = nullptr;
};

TEST_F(ChipsThroughAgentTest, TheTiControllerRunsTheVersionOfARegionAndThenOfAFullImage) {
    BuildDock();
    ASSERT_TRUE(device->HasComponent(ComponentType::PD));
    const Bytes region = TiPdImageBuilder().Version(2).Seed(5).Region();
    kvi::IspItem item = Item(ComponentType::PD, "ti-region.bin", region);
    // With the reset pass requested, the expected result is still kDoneChipRestarted, not
    // kDoneResetDue. A region image is checked only at kRegion1Pointer, over the region's own
    // length.
    ASSERT_EQ(agent->UpdateFw(device.get(), &item, 1, true), kvi::kDoneChipRestarted);
    // The agent fills item.Version from the image.
    EXPECT_EQ(item.Version, 2u);
    EXPECT_EQ(tiChip->RunningVersion(), 2u);
    EXPECT_EQ(tiChip->Flash().Contents(TiPdImageBuilder::kRegion1Pointer, region.size()), region);

    const Bytes full = TiPdImageBuilder().Version(3).Seed(6).Full();
    kvi::IspItem fullItem = Item(ComponentType::PD, "ti-full.bin", full);
    ASSERT_EQ(agent->UpdateFw(device.get(), &fullItem, 1, true), kvi::kDoneChipRestarted);
    // A full image is compared from flash offset 0 over its whole length.
    EXPECT_EQ(tiChip->Flash().Contents(0, full.size()), full);
    EXPECT_EQ(tiChip->RunningVersion(), 3u);
    // The dock records protocol violations by the simulated chips, and none may occur.
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

TEST_F(ChipsThroughAgentTest, TheMicrocontrollerTakesAnImageAbove7104Bytes) {
    BuildDock();
    ASSERT_TRUE(device->HasComponent(ComponentType::Mcu));
    Bytes image(9000);
    // The (i >> 9) term shifts the pattern every 512 bytes, so a misplaced block would not compare
    // equal. For example, byte 0 is 0 while byte 512 is low byte of 2560 plus 1, which is 0x01.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + (i >> 9));
    kvi::IspItem item = Item(ComponentType::Mcu, "mcu.bin", image);
    // Unlike the TI case, the result here is plain kOk.
    ASSERT_EQ(agent->UpdateFw(device.get(), &item, 1, true), kvi::kOk);
    EXPECT_EQ(mcu->Aprom().Contents(0, image.size()), image);
    // After the update the hub must no longer pass traffic through to the microcontroller.
    EXPECT_FALSE(mcu->PassThrough());
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

}  // namespace
