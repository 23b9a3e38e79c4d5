// The main dialog updating the virtual dock from the press of Start Update to the result.
#include "app/DialogDockFixture.h"
#include "platform/DeviceTree.h"
#include "programmers/HubVendorCommand.h"
#include "sim/DockFaults.h"

namespace dialog_test {
namespace {

// Two series-5 hubs on root ports 2 and 3, running `version`.
sim::DockDescription TwoHubDock(uint16_t version = 0x0102) {
    sim::DockDescription d = Series5Dock(version);
    d.hubs.push_back(agent_test::Hub(hubupdate::Series5(), 3, version, 0x32, 0x22));
    return d;
}

class DialogUpdate : public DialogDockTest {
protected:
    // The mode and write requests (ISP mode, flash writes) the dock has had for hub `hub`.
    size_t ProgrammingRequestsTo(int hub) const {
        size_t count = 0;
        for (const sim::RequestLogEntry& entry : dock->Requests()) {
            const uint8_t request = entry.setup.request;
            const bool programming =
                request == kvi::HubVendorCommand::kModeRequest || request == kvi::HubVendorCommand::kWriteRequest;
            count += entry.isUsbRequest && entry.hub == hub && programming;
        }
        return count;
    }

    // The hubs' versions after the dock was plugged in again, in the order the scan lists them.
    std::vector<int32_t> VersionsAfterReplug() {
        dock->Replug();
        kvi::DeviceList list;
        std::vector<int32_t> versions;
        if (Scan(list) != kvi::kOk) return versions;
        for (const auto& device : list) versions.push_back(device->GetVersion(kvi::ComponentType::Hub));
        return versions;
    }

    // A hub in its mask-ROM code (bcdDevice 0): without firmware in its flash, or (`always`) one
    // that runs it after every reboot; the dialog is started with `box` expected.
    void StartOnMaskRomHub(bool always, const char* box) {
        sim::DockDescription d = Series5Dock();
        d.hubs[0].flashImages.clear();
        d.hubs[0].bootsMaskRom = always;
        d.hubs[0].maskRomBcdDevice = 0;
        BuildDock(d, "IspItems=7\r\n" + BinFile("Hub1", "hub.bin", Series5Image(0x0200)));
        user.ExpectBox(box);
        StartDialog();
        ASSERT_TRUE(WaitStartEnabled());
    }

    // Two hub rows on two hubs; the second hub refuses every write request once Start is enabled.
    void StartWithFailingSecondHub(const std::string& settings) {
        const Bytes image = Series5Image(0x0200);
        BuildDock(TwoHubDock(), "IspItems=77\r\n" + settings + BinFile("Hub1", "hub1.bin", image) +
                                    BinFile("Hub2", "hub2.bin", image));
        StartDialog();
        ASSERT_TRUE(WaitStartEnabled());
        sim::FaultRule refuse;
        refuse.hub = 1;
        refuse.request = kvi::HubVendorCommand::kWriteRequest;
        refuse.kind = sim::FaultKind::Stall;
        dock->InjectFault(refuse);
    }
};

TEST_F(DialogUpdate, ASeries5HubIsUpdatedFromStartToTheSuccessBoxAndBootsTheNewVersion) {
    const Bytes image = Series5Image(0x0200);
    BuildDock(Series5Dock(), "IspItems=7\r\n" + BinFile("Hub1", "hub.bin", image));
    user.ExpectBox(kSuccessBox);
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    EXPECT_EQ(user.Title(), "Firmware Update Tool v1.6.0.0");
    EXPECT_EQ(user.Text(app::kRowCaption0), "USB Hub");
    EXPECT_EQ(Status(), "Ready for Update");
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(m_dialogCode, platform::kIdCancel) << "closed by the success path";
    EXPECT_EQ(Status(), "Firmware update complete.");
    EXPECT_GE(ChangeIndex(app::kStatusLine, "Updating firmware for USB Hub..."), 0);
    EXPECT_EQ(user.ProgressHistory(app::kRowBar0).back(), 100);
    const ShownMessageBoxes boxes = user.Shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Firmware Update Tool");
    EXPECT_EQ(boxes[0].flags, platform::kMbIconInformation | platform::kMbSystemModal);
    EXPECT_EQ(VersionsAfterReplug(), std::vector<int32_t>{0x0200});
}

TEST_F(DialogUpdate, ALaterRowFailingStopsWithMessage28AndTheFirstHubKeepsItsNewImage) {
    user.ExpectBox(kUpdateError);
    StartWithFailingSecondHub("");
    Press(app::kStartButton);
    ASSERT_TRUE(WaitUntil([this] { return Status() == kUpdateError; }));
    const ShownMessageBoxes boxes = user.Shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Warning");
    EXPECT_TRUE(boxes[0].ownedByDialog);
    EXPECT_EQ(boxes[0].flags, platform::kMbIconError);
    EXPECT_FALSE(StartEnabled());
    // The failure leaves the dialog open; Escape closes it now that no update runs.
    Press(platform::kIdCancel);
    ASSERT_TRUE(WaitEnded());
    dock->ClearFaults();
    EXPECT_EQ(VersionsAfterReplug(), (std::vector<int32_t>{0x0200, 0x0102}));
}

TEST_F(DialogUpdate, ClosingIsRefusedDuringTheUpdateAndADeviceChangeIsScannedAfterIt) {
    user.ExpectBox(kUpdateError);
    StartWithFailingSecondHub("EUserAutoUninstall=0\r\nShowFwVersion=1\r\n");
    int scansBefore = -1;
    DuringUpdate([this, &scansBefore] {
        for (const uintptr_t id : {uintptr_t{platform::kIdOk}, uintptr_t{platform::kIdCancel}})
            user.SendToDialog(platform::kWmCommand, id, 0);
        user.SendToDialog(platform::kWmClose, 0, 0);
        scansBefore = static_cast<int>(user.TextHistory(app::kUpdateCell0).size());
        notifications.Announce(platform::kUsbHubInterface, platform::DeviceEvent::Arrival, "\\\\?\\usb#new");
    });
    Press(app::kStartButton);
    ASSERT_TRUE(WaitUntil([this] { return Status() == kUpdateError; }));
    // The arrival's scan (which writes the Update cell) follows the result.
    ASSERT_TRUE(WaitUntil([this, &scansBefore] {
        return static_cast<int>(user.TextHistory(app::kUpdateCell0).size()) > scansBefore;
    }));
    EXPECT_GT(ChangeIndex(app::kUpdateCell0, "200", true), ChangeIndex(app::kStatusLine, kUpdateError));
    EXPECT_FALSE(m_ended) << "Escape, Enter and WM_CLOSE were refused during the update";
    EXPECT_FALSE(StartEnabled()) << "a scan after a press never enables Start again";
    user.SendToDialog(platform::kWmClose, 0, 0);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(m_dialogCode, platform::kIdCancel);
}

TEST_F(DialogUpdate, EnterEndsTheDialogAfterAFailedUpdate) {
    user.ExpectBox(kUpdateError);
    StartWithFailingSecondHub("");
    Press(app::kStartButton);
    ASSERT_TRUE(WaitUntil([this] { return Status() == kUpdateError; }));
    Press(platform::kIdOk);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(m_dialogCode, platform::kIdOk);
}

TEST_F(DialogUpdate, DestructionDuringTheUpdateStopsItBeforeTheNextCallOfTheAgent) {
    const Bytes image = Series5Image(0x0200);
    BuildDock(TwoHubDock(),
              "IspItems=77\r\n" + BinFile("Hub1", "hub1.bin", image) + BinFile("Hub2", "hub2.bin", image));
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    DuringUpdate([this] {
        user.EndDialog(0);
        WaitUntil([this] { return m_dialog->Ending(); });
    });
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(m_dialogCode, 0);
    EXPECT_GT(ProgrammingRequestsTo(0), 0u);
    EXPECT_EQ(ProgrammingRequestsTo(1), 0u) << "the second row never ran";
    EXPECT_TRUE(user.Shown().empty());
}

TEST_F(DialogUpdate, AHubInMaskRomIsProgrammedAndComesBackWithTheImagesVersion) {
    StartOnMaskRomHub(false, kSuccessBox);
    ASSERT_TRUE(dock->Hub(0).RunsMaskRom());
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    EXPECT_FALSE(dock->Hub(0).RunsMaskRom());
    EXPECT_EQ(VersionsAfterReplug(), std::vector<int32_t>{0x0200});
}

TEST_F(DialogUpdate, AHubThatComesBackInMaskRomFailsWithMessage28) {
    StartOnMaskRomHub(true, kUpdateError);
    Press(app::kStartButton);
    ASSERT_TRUE(WaitUntil([this] { return Status() == kUpdateError; }));
    EXPECT_TRUE(dock->Hub(0).RunsMaskRom());
    Press(platform::kIdCancel);
    ASSERT_TRUE(WaitEnded());
}

}  // namespace
}  // namespace dialog_test
