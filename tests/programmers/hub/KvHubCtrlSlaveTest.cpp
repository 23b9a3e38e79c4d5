// The hub programmer's slave-hub modes on the virtual dock: the image ends in the flash of the hub
// behind the I2C bridge, and the dock hub's own flash keeps what it held.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "programmers/hub/HubUpdateDock.h"
#include "programmers/hub/KvHubCtrl.h"
#include "support/BrokenDownload.h"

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

// Mode 6 writes the slave's bank image and nothing else, so that the bank holds a valid image: a
// whole one as given; a file shorter than the family's fixed 24 KB padded with 0xFF and sealed with
// its checksum, which the update says; and of a file with more after its image (an error page a
// broken download appended) only the image, which the update says too. The dock hub's own flash
// keeps what it held.
TEST_F(SlaveHubTest, Mode6PutsTheBankImageIntoTheSlaveHubsFlashOnly) {
    const Bytes image = HubImageBuilder(0).Version(0x0300).Build();
    const struct {
        const char* name;
        Bytes file;
        const char* said;  // the update's info text; empty: none
    } cases[] = {
        {"a whole image", image, ""},
        {"10 KB of a 24 KB image", HubImageBuilder(0).Version(0x0300).DataLength(10240).Build(),
         "Image not checked: the file holds 10240 bytes, fewer than its 24576-byte bank image; it is written padded "
         "with 0xFF and sealed with a checksum of the tool's own."},
        {"an image and an error page", testing_support::WithErrorPage(image),
         "Image tail not written: the file holds 17 bytes after its 24576-byte bank image (they begin "
         "\"<html>404</html>\"); only the bank image is written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<kvi::KvDevice> device = Dock(29);
        ASSERT_NE(device, nullptr);
        const Bytes own = Flash().Array();
        dock->Hub(0).SlaveFlash()->Load(0, Bytes(0x8000, 0x00));
        kvi::IspItem item = Item(6, c.file);
        hubupdate::Events events;
        const CallbackRecord record = events.AsRecord();
        ctrl.SetCallback(&record);
        ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue);
        const Bytes bank = dock->Hub(0).SlaveFlash()->Contents(0, 0x6000);
        EXPECT_EQ(Bytes(bank.begin(), bank.begin() + std::min<long>(0x6000, static_cast<long>(c.file.size()))),
                  Bytes(c.file.begin(), c.file.begin() + std::min<long>(0x6000, static_cast<long>(c.file.size()))));
        EXPECT_EQ(HubImageBuilder::Sum(bank, 0x5FFE), bank[0x5FFE] << 8 | bank[0x5FFF]) << "a valid bank image";
        EXPECT_EQ(dock->Hub(0).SlaveFlash()->Contents(0x6000, 0x2000), Bytes(0x2000, 0x00)) << "nothing after it";
        EXPECT_EQ(events.Said(kCbInfoText, c.said), *c.said != 0);
        EXPECT_EQ(events.SaidStarting("Image"), *c.said != 0);
        EXPECT_EQ(Flash().Array(), own);
        EXPECT_FALSE(dock->Hub(0).InIspMode());
    }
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

// A file damaged on its way (the right length with 64 bytes zeroed inside, its stored checksum as
// it was), which mode 6 would write as given and mode 7 seal anew, and a file cut short of the size
// its header declares, which mode 6 would write with half its code: both modes refuse them before
// anything is sent to the hub (the bridge check is the first request), and the check alone says so.
TEST_F(SlaveHubTest, ADamagedOrCutFileIsRefusedBeforeAnythingIsWritten) {
    Bytes damaged = HubImageBuilder(0).Version(0x0300).Build();
    std::fill_n(damaged.begin() + 0x3000, 64, uint8_t{0});
    Bytes cut = HubImageBuilder(4).Version(0x0300).Build();
    cut.resize(0x4000);
    const struct {
        const char* name;
        int32_t mode;
        Bytes file;
        kvi::Result expected;
    } cases[] = {
        {"damaged, mode 6", 6, damaged, kvi::kImageInvalid},
        {"damaged, mode 7", 7, damaged, kvi::kImageInvalid},
        {"cut, mode 6", 6, cut, kvi::kImageTooShort},
        {"cut, mode 7", 7, cut, kvi::kImageTooShort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<kvi::KvDevice> device = Dock(29);
        ASSERT_NE(device, nullptr);
        const Bytes own = Flash().Array();
        const Bytes slave = dock->Hub(0).SlaveFlash()->Array();
        kvi::IspItem item = Item(c.mode, c.file);
        EXPECT_EQ(ctrl.CheckImage(device.get(), &item), c.expected);
        EXPECT_EQ(ctrl.Isp(device.get(), &item), c.expected);
        EXPECT_TRUE(dock->UsbRequests().empty()) << "nothing asked of the hub";
        EXPECT_FALSE(FlashWriteRequested());
        EXPECT_TRUE(dock->Hub(0).SlaveFlash()->Array() == slave);
        EXPECT_TRUE(Flash().Array() == own);
    }
}

}  // namespace
