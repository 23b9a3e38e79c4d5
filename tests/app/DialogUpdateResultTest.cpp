// What the main dialog does with the result of an update on the virtual dock: after a success the
// Power Delivery controller behind the hub is reset into its new firmware; after a failure of the
// Power Delivery function the dock is scanned again, and the user is told when it is gone.
#include "app/DialogDockFixture.h"
#include "programmers/pd/PdDockFixture.h"
#include "sim/dock/chips/KvPdController.h"
#include "sim/views/VirtualWinUsb.h"
#include "usb/WinUsbPdCommands.h"

namespace dialog_test {
namespace {

constexpr uint8_t kBridgeMethod = 2;
constexpr uint8_t kBillboardMethod = 0;
constexpr uint8_t kBridgeRequest = 0xA9;
constexpr uint8_t kBridgeWriteChunk = 0x04;
constexpr uint8_t kBridgeSoftwareReset = 0x07;
constexpr uint8_t kFunctionIn = 0x82;

// A series-5 hub whose port 4 carries the hub maker's Billboard function over WinUSB; its
// controller runs the old firmware from bank 0.
sim::DockDescription BillboardDock() {
    sim::DockDescription d = Series5Dock();
    sim::PdControllerDescription pd;
    pd.updateMethod = kBillboardMethod;
    pd.controllers[0].bank0 = pd_test::OldImage();
    d.hubs[0].pd = pd;
    sim::PortDevice billboard = sim::PortDevice::Billboard(pd_test::kBillboardPort, "", 0x0100);
    billboard.instanceId = pd_test::kBillboardId;
    d.hubs[0].portDevices.push_back(billboard);
    return d;
}

class DialogUpdateResult : public DialogDockTest {
protected:
    sim::KvPdController& Pd() { return *dock->Hub(0).Pd(); }

    // Where the bridge requests of sub-command `sub` (OUT) lie in the dock's request log.
    std::vector<size_t> BridgeOuts(uint8_t sub) const {
        std::vector<size_t> at;
        const std::vector<sim::RequestLogEntry> log = dock->UsbRequests();
        for (size_t i = 0; i < log.size(); ++i) {
            const sim::UsbSetup& s = log[i].setup;
            if (s.request == kBridgeRequest && s.requestType == 0x40 && (s.value & 0xFF) == sub) at.push_back(i);
        }
        return at;
    }
};

// The controller behind the hub is updated with its reset left out; the dialog's reset after the
// success makes it boot the new firmware without a replug.
TEST_F(DialogUpdateResult, AfterASuccessTheControllerBehindTheHubIsResetIntoItsNewFirmware) {
    BuildDock(pd_test::PdDock(pd_test::RunningPd(pd_test::kOldVersion, kBridgeMethod)),
              "IspItems=4\r\n" + BinFile("PD1", "pd.bin", pd_test::NewImage()));
    user.ExpectBox(kSuccessBox);
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    ASSERT_EQ(Pd().Version(0), pd_test::kOldVersion);
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(Status(), "Firmware update complete.");
    const std::vector<size_t> writes = BridgeOuts(kBridgeWriteChunk);
    const std::vector<size_t> resets = BridgeOuts(kBridgeSoftwareReset);
    ASSERT_FALSE(writes.empty());
    ASSERT_EQ(resets.size(), 1u) << "one software reset";
    EXPECT_GT(resets[0], writes.back()) << "after the new image was written";
    EXPECT_EQ(Pd().BootedBank(0), 0);
    EXPECT_EQ(Pd().Version(0), pd_test::kNewVersion) << "booted without a replug";
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

// Two hubs, the second naming its maker's controller at vendor character 12: the scan places the
// Power Delivery row on that hub, whose controller is updated; the first hub's flash stays as it
// was.
TEST_F(DialogUpdateResult, ThePowerDeliveryRowIsUpdatedOnTheHubThatNamesItsController) {
    sim::DockDescription d = Series5Dock();
    sim::HubDescription named = pd_test::PdDock(pd_test::RunningPd(pd_test::kOldVersion, kBridgeMethod)).hubs[0];
    named.rootPort = 3;
    named.usb3->handle = 0x32;
    named.usb2->handle = 0x22;
    d.hubs.push_back(named);
    BuildDock(d, "IspItems=4\r\n" + BinFile("PD1", "pd.bin", pd_test::NewImage()));
    const Bytes firstHub = dock->Hub(0).Flash()->Array();
    user.ExpectBox(kSuccessBox);
    ASSERT_TRUE(UpdateToTheEnd());
    EXPECT_EQ(Status(), "Firmware update complete.");
    ASSERT_EQ(dock->Hub(0).Pd(), nullptr);
    dock->Replug();
    EXPECT_EQ(dock->Hub(1).Pd()->Version(0), pd_test::kNewVersion);
    EXPECT_EQ(dock->Hub(0).Flash()->Array(), firstHub);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

// After 0xE00000F2 (the function fails), 0x70002003 (it did not take the sink role) and 0xE0002406
// (a power adapter may be attached) the dialog scans for the dock again: a dock still there is
// found and the user sees no further box; a dock whose cable was pulled at the failing transfer is
// not, and the user is told to restart the tool. Either way the status shows message 28 and the
// controller keeps its firmware.
TEST_F(DialogUpdateResult, AfterAPowerDeliveryFailureTheRescanDecidesWhetherTheNoDeviceBoxIsShown) {
    const std::string sinkFailed = "Set PD to sink mode failed!!";
    const std::string reattach = "Please detach/re-attach the device, and restart ISP!!";
    const std::string adapter = "Please remove the type-C power adapter, then restart the ISP tool!!";
    struct Case {
        const char* name;
        std::string settings;  // "IspItems" and more keys of section "KVHub"
        uint16_t command;      // the function's IN request that fails (low byte of wValue)
        uint16_t index;
        bool pulled;  // the cable is pulled at that transfer, rather than the transfer stalling
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"0xE00000F2 in hub mode, dock still there", "IspItems=73\r\n", kvi::kPdCmdXData, kvi::kPdModelAddress,
         false, {}},
        {"0xE00000F2 in hub mode, dock gone", "IspItems=73\r\n", kvi::kPdCmdXData, kvi::kPdModelAddress, true,
         {kNoDevice}},
        {"0x70002003 in Power-Delivery-only mode, dock still there", "IspItems=3\r\n", kvi::kPdCmdSinkStatus, 0,
         false, {sinkFailed, reattach}},
        {"0x70002003 in Power-Delivery-only mode, dock gone", "IspItems=3\r\n", kvi::kPdCmdSinkStatus, 0, true,
         {sinkFailed, reattach, kNoDevice}},
        {"0xE0002406, dock still there", "IspItems=3\r\nReadADC=1\r\n", kvi::kPdCmdAdcOrReset, 0, false, {adapter}},
        {"0xE0002406, dock gone", "IspItems=3\r\nReadADC=1\r\n", kvi::kPdCmdAdcOrReset, 0, true,
         {adapter, kNoDevice}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        user.Reset();
        BuildDock(BillboardDock(), c.settings + BinFile("Hub1", "hub.bin", Series5Image(0x0200)) +
                                       BinFile("PD1", "pd.bin", pd_test::NewImage()));
        for (const std::string& text : c.shown) user.ExpectBox(text);
        StartDialog();
        ASSERT_TRUE(WaitStartEnabled());
        sim::WinUsbTransferFault fault;
        fault.request = kFunctionIn;
        fault.value = c.command;
        fault.index = c.index;
        fault.disconnect = c.pulled;
        fault.times = 0;
        winUsb->AddTransferFault(pd_test::kBillboardId, fault);
        Press(app::kStartButton);
        ASSERT_TRUE(WaitUntil([this] { return Status() == kUpdateError; }));
        EXPECT_EQ(user.ShownTexts(), c.shown);
        for (const sim::ShownMessageBox& box : user.Shown()) {
            if (box.text != kNoDevice) continue;
            EXPECT_EQ(box.caption, "Warning");
            EXPECT_EQ(box.flags, platform::kMbIconError);
            EXPECT_TRUE(box.ownedByDialog);
        }
        EXPECT_FALSE(StartEnabled());
        Press(platform::kIdCancel);
        ASSERT_TRUE(WaitEnded());
        Join();
        const Bytes old = pd_test::OldImage();
        const sim::KvPdController::Bank& bank0 = Pd().BankBytes(0, 0);
        EXPECT_EQ(Bytes(bank0.begin(), bank0.begin() + static_cast<std::ptrdiff_t>(old.size())), old)
            << "the controller keeps its firmware";
    }
}

}  // namespace
}  // namespace dialog_test
