// The hub programmer's slave-hub modes on the virtual dock: the image ends in the flash of the hub
// behind the I2C bridge, and the dock hub's own flash keeps what it held.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "programmers/hub/HubUpdateDock.h"
#include "programmers/hub/KvHubCtrl.h"

namespace {

using hubupdate::Bytes;
using testing_support::HubImageBuilder;

class SlaveHubTest : public hubupdate::HubUpdateTest {
protected:
    // A series-0 hub with a slave hub behind its bridge; the versioned table holds `records` parts
    // (all the dock's part).
    std::unique_ptr<kvi::KvDevice> Dock(size_t records) {
        BuildHub(hubupdate::SlaveHubBoard(), "");
        m_scratch.Write("work/KvFlash_v1.fl", hubupdate::VersionedTable(partRecord, records));
        PowerOnWith({{0, HubImageBuilder(0).Version(0x0100).Build()}});
        std::unique_ptr<kvi::KvDevice> device = Discover();
        dock->ClearRequests();
        return device;
    }
    kvi::IspItem Item(int32_t mode, const Bytes& file) { return HubItem(mode, file, "slave.bin"); }
    kvi::KvHubCtrl ctrl;
};

TEST_F(SlaveHubTest, Mode6PutsTheImageAsGivenIntoTheSlaveHubsFlashOnly) {
    std::unique_ptr<kvi::KvDevice> device = Dock(29);
    ASSERT_NE(device, nullptr);
    const Bytes own = Flash().Array();
    dock->Hub(0).SlaveFlash()->Load(0, Bytes(0x8000, 0x00));
    const Bytes image = HubImageBuilder(0).Version(0x0300).Build();
    kvi::IspItem item = Item(6, image);
    ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue);
    EXPECT_EQ(dock->Hub(0).SlaveFlash()->Contents(0, image.size()), image) << "erased, written, verified";
    EXPECT_EQ(Flash().Array(), own);
    EXPECT_FALSE(dock->Hub(0).InIspMode());
}

TEST_F(SlaveHubTest, Mode6ReadsTheSlaveHubsFlashBackAndFailsOnAFlippedBit) {
    std::unique_ptr<kvi::KvDevice> device = Dock(29);
    ASSERT_NE(device, nullptr);
    // A reply byte of the read-back at 0x0100 comes back with its bits inverted.
    sim::FaultRule rule = sim::FaultRule::OnRequestCode(0x82, sim::FaultKind::CorruptReply);
    rule.value = 0x0000;
    rule.index = 0x0100;
    rule.replyBytes = 5;
    rule.times = 1;
    dock->InjectFault(rule);
    kvi::IspItem item = Item(6, HubImageBuilder(0).Version(0x0300).Build());
    EXPECT_EQ(ctrl.Isp(device.get(), &item), kvi::kDataMismatch);
}

TEST_F(SlaveHubTest, Mode6WithoutTheSlavePartInTheTableFailsBeforeIspMode) {
    std::unique_ptr<kvi::KvDevice> device = Dock(28);
    ASSERT_NE(device, nullptr);
    kvi::IspItem item = Item(6, HubImageBuilder(0).Build());
    EXPECT_EQ(ctrl.Isp(device.get(), &item), kvi::kFail);
    EXPECT_FALSE(FlashWriteRequested());
}

TEST_F(SlaveHubTest, Mode7UpdatesTheSlaveHubThroughTheNewerPath) {
    std::unique_ptr<kvi::KvDevice> device = Dock(29);
    ASSERT_NE(device, nullptr);
    const Bytes own = Flash().Array();
    kvi::IspItem item = Item(7, HubImageBuilder(0).Version(0x0300).Build());
    ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue);
    const Bytes bank = dock->Hub(0).SlaveFlash()->Contents(0, 0x6000);
    EXPECT_EQ(bank[270] | bank[271] << 8, 0x0300);
    EXPECT_EQ(HubImageBuilder::Sum(bank, 0x5FFE), bank[0x5FFE] << 8 | bank[0x5FFF]);
    EXPECT_EQ(Flash().Array(), own);
    EXPECT_FALSE(dock->Hub(0).InIspMode());
}

// The right length with 64 bytes zeroed inside, its stored checksum as it was: mode 6 would write it
// as given, mode 7 would seal it anew. Both refuse it before anything is erased or written.
TEST_F(SlaveHubTest, ADamagedFileIsRefusedInBothModesBeforeAnythingIsWritten) {
    for (const int32_t mode : {6, 7}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        std::unique_ptr<kvi::KvDevice> device = Dock(29);
        ASSERT_NE(device, nullptr);
        const Bytes own = Flash().Array();
        const Bytes slave = dock->Hub(0).SlaveFlash()->Array();
        Bytes file = HubImageBuilder(0).Version(0x0300).Build();
        std::fill_n(file.begin() + 0x3000, 64, uint8_t{0});
        kvi::IspItem item = Item(mode, file);
        EXPECT_EQ(ctrl.Isp(device.get(), &item), kvi::kImageInvalid);
        EXPECT_FALSE(FlashWriteRequested());
        EXPECT_TRUE(dock->Hub(0).SlaveFlash()->Array() == slave);
        EXPECT_TRUE(Flash().Array() == own);
    }
}

}  // namespace
