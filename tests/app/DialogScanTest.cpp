// The dialog's scan and the rows it builds from it: the target dock filter applies to the hub
// rescan, a row whose chip the dock does not carry gets no device, and the Current cell of the
// Power Delivery function over WinUSB shows the controller's version as the Update cell shows the
// image's.
#include "app/DialogDockFixture.h"
#include "programmers/pd/PdDockFixture.h"
#include "support/ScalerImages.h"

namespace dialog_test {
namespace {

constexpr uint8_t kWriteRequest = 0x83;  // a flash write through the filter driver

class DialogScan : public DialogDockTest {
protected:
    // The flash writes that hub `hub` has had.
    size_t WritesTo(int hub) const {
        size_t count = 0;
        for (const sim::RequestLogEntry& entry : dock->Requests())
            count += entry.isUsbRequest && entry.hub == hub && entry.setup.request == kWriteRequest;
        return count;
    }

    // The hubs' versions after the dock was plugged in again, in the order the scan lists them:
    // every hub, named by the filter or not.
    std::vector<int32_t> VersionsAfterReplug() {
        dock->Replug();
        kvi::DeviceFilter everyHub;
        everyHub.SkipTargetMatch = true;
        kvi::DeviceList list;
        std::vector<int32_t> versions;
        if (Scan(list, everyHub) != kvi::kOk) return versions;
        for (const auto& device : list) versions.push_back(device->GetVersion(kvi::ComponentType::Hub));
        return versions;
    }
};

// The series-5 hub on root port 2, with "TargetDevice.ini" in the working directory.
TEST_F(DialogScan, TheTargetDockFilterDecidesWhetherTheDialogMayUpdateTheDock) {
    const struct {
        const char* name;
        const char* filter;
        bool updates;
    } cases[] = {
        {"another root port", "[Dev1]\nPortLocation=3\n", false},
        {"another chip", "[Dev1]\nChipId=KV6469\n", false},
        {"this chip on this port", "[Dev1]\nChipId=KV6445\nPortLocation=2\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        user.Reset();
        WorkFile("TargetDevice.ini", c.filter);
        BuildDock(Series5Dock(), "IspItems=7\r\n" + BinFile("Hub1", "hub.bin", Series5Image(0x0200)));
        if (c.updates) {
            user.ExpectBox(kSuccessBox);
            ASSERT_TRUE(UpdateToTheEnd());
            EXPECT_EQ(VersionsAfterReplug(), std::vector<int32_t>{0x0200});
        } else {
            StartDialog();
            ASSERT_TRUE(WaitFirstScanOver());
            EXPECT_EQ(user.EnableHistory(app::kStartButton), std::vector<int>{0}) << "Start stays disabled";
            user.PostToDialog(platform::kWmClose, 0, 0);
            Join();
            EXPECT_EQ(WritesTo(0), 0u);
            EXPECT_EQ(VersionsAfterReplug(), std::vector<int32_t>{0x0102});
        }
        for (const std::string& failure : user.Failures()) ADD_FAILURE() << failure;
    }
}

// Two series-5 hubs, on root ports 2 and 3; the filter names the one on port 3. The other is no
// device: the hub row goes to the named hub, and the other hub is never written.
TEST_F(DialogScan, AHubTheTargetDockFilterDoesNotNameIsNeverWritten) {
    sim::DockDescription d = Series5Dock();
    d.hubs.push_back(agent_test::Hub(hubupdate::Series5(), 3, 0x0102, 0x32, 0x22));
    WorkFile("TargetDevice.ini", "[Dev1]\nPortLocation=3\n");
    BuildDock(d, "IspItems=7\r\n" + BinFile("Hub1", "hub.bin", Series5Image(0x0200)));
    user.ExpectBox(kSuccessBox);
    ASSERT_TRUE(UpdateToTheEnd());
    EXPECT_EQ(WritesTo(0), 0u);
    EXPECT_GT(WritesTo(1), 0u);
    EXPECT_EQ(VersionsAfterReplug(), (std::vector<int32_t>{0x0102, 0x0200}));
}

// A hub row and a scaler row on a dock whose hub names no scaler: the scaler row has no device, so
// its image is not read against the hub (which has no scaler programmer) and the dock does not
// match the items.
TEST_F(DialogScan, AScalerRowOnADockWithoutAScalerKeepsStartDisabled) {
    const Bytes scaler = testing_support::ScalerImageBuilder(0x18000, 5).Version(0x100, {2, 1, 0, 9, 3}).Build();
    BuildDock(Series5Dock(), "IspItems=76\r\nShowFwVersion=1\r\n" + BinFile("Hub1", "hub.bin", Series5Image(0x0200)) +
                                 BinFile("Scaler", "scaler.bin", scaler));
    StartDialog();
    // The first scan has rebuilt the rows once the hub row's Update cell shows the image's
    // version; the match follows at once, and the button must stay off.
    ASSERT_TRUE(WaitUntil([this] { return user.Text(app::kUpdateCell0) == "200"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(user.Shown().empty()) << "no \"Firmware file is not valid!\"";
    EXPECT_EQ(user.EnableHistory(app::kStartButton), std::vector<int>{0});
    user.PostToDialog(platform::kWmClose, 0, 0);
    Join();
    EXPECT_EQ(m_dialogCode, platform::kIdCancel) << "closed by the user, not ended by a box";
    EXPECT_EQ(WritesTo(0), 0u);
    EXPECT_EQ(VersionsAfterReplug(), std::vector<int32_t>{0x0102});
}

// The Power Delivery function over WinUSB alone (IspItems "3"): its controller runs 1201, the image
// carries 1302; both cells print the version in the same form.
TEST_F(DialogScan, TheWinUsbPowerDeliveryRowShowsTheControllersVersionAsTheImagesIsShown) {
    sim::PdControllerDescription pd = pd_test::RunningPd(pd_test::kOldVersion, 0);
    BuildDock(pd_test::BillboardDock(pd), "IspItems=3\r\nShowFwVersion=1\r\n" + BinFile("PD1", "pd.bin", pd_test::NewImage()));
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    EXPECT_EQ(user.Text(app::kUpdateCell0), "1302");
    EXPECT_EQ(user.Text(app::kCurrentCell0), "1201");
    user.PostToDialog(platform::kWmClose, 0, 0);
    Join();
}

}  // namespace
}  // namespace dialog_test
