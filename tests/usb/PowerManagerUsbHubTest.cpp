#include "usb/PowerManagerUsbHub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DockHostFixture.h"
#include "core/ResultCodes.h"
#include "usb/DeviceList.h"

namespace {

using sim::UsbSide;

constexpr char kTool[] = "C:\\Windows\\System32\\powercfg.exe";
constexpr char kValue[] = "EnableSelectiveSuspend";

class PowerPlanTest : public usb_test::DockHostTest {
protected:
    void SetUp() override { Build(usb_test::DockAmongForeignHubs()); }

    kvi::PowerManagerUsbHub& Manager() { return *kvi::PowerManagerUsbHub::GetInstance(); }
    kvi::Result SwitchOff() { return Manager().SetSelectiveSuspend({}, 0); }
    size_t Runs() const { return launcher->Runs().size(); }
};

// Windows 10: the first scan reads the plan and changes it once; later scans run nothing; the
// exit step puts back the AC and DC indexes that were there, whatever they were.
TEST_F(PowerPlanTest, OneChangePerRunAndTheEarlierIndexesBackAtExit) {
    struct Case {
        uint32_t ac, dc;
    };
    for (Case c : {Case{1, 1}, Case{0, 1}, Case{1, 0}, Case{2, 3}}) {
        Build(usb_test::DockAmongForeignHubs());
        plan->SetIndexes(c.ac, c.dc);
        const uint64_t start = clock.TickMs();
        EXPECT_EQ(SwitchOff(), kvi::kOk);
        EXPECT_EQ(plan->Ac(), 0u);
        EXPECT_EQ(plan->Dc(), 0u);
        EXPECT_GE(clock.TickMs() - start, 1500u);
        const size_t runs = Runs();
        EXPECT_EQ(runs, 5u);  // scheme, setting query, AC, DC, activation
        EXPECT_EQ(SwitchOff(), kvi::kOk);
        EXPECT_EQ(Runs(), runs);
        EXPECT_EQ(Manager().Restore(), kvi::kOk);
        EXPECT_EQ(plan->Ac(), c.ac);
        EXPECT_EQ(plan->Dc(), c.dc);
        EXPECT_FALSE(Manager().PlanChanged());
        for (const sim::ProcessRun& run : launcher->Runs()) EXPECT_EQ(run.program, kTool) << run.text;
    }
}

// A plan that already has selective suspend off on both sources is left alone, also at exit: the
// first scan asks the tool for the scheme and the setting, later scans run nothing.
TEST_F(PowerPlanTest, PlanAlreadyOffIsNeverChanged) {
    plan->SetIndexes(0, 0);
    for (int scan = 1; scan <= 3; ++scan) {
        kvi::DeviceList list;
        kvi::BuildHubDeviceList(2, list);
        EXPECT_EQ(list.size(), 3u) << "scan " << scan;
        kvi::ClearDeviceList(list);
        EXPECT_EQ(Runs(), 2u) << "scan " << scan;
    }
    EXPECT_TRUE(plan->Changes().empty());
    EXPECT_FALSE(Manager().PlanChanged());
    EXPECT_EQ(Manager().Restore(), kvi::kOk);
    kvi::PowerManagerUsbHub::ResetInstance();
    EXPECT_EQ(Runs(), 2u);
    EXPECT_TRUE(plan->Changes().empty());
    EXPECT_EQ(plan->Ac(), 0u);
    EXPECT_EQ(plan->Dc(), 0u);
}

// Without the exit step the destructor puts the plan back.
TEST_F(PowerPlanTest, DestructorIsTheBackstop) {
    EXPECT_EQ(SwitchOff(), kvi::kOk);
    kvi::PowerManagerUsbHub::ResetInstance();
    EXPECT_EQ(plan->Ac(), 1u);
    EXPECT_EQ(plan->Dc(), 1u);
}

// A refused command fails the switch and leaves nothing remembered; the next scan tries again.
TEST_F(PowerPlanTest, RefusedCommandFailsAndTheNextScanTriesAgain) {
    plan->RefuseChanges(true);
    EXPECT_EQ(SwitchOff(), kvi::kPowerCommandFailed);
    EXPECT_FALSE(Manager().PlanChanged());
    EXPECT_EQ(plan->Ac(), 1u);
    plan->RefuseChanges(false);
    EXPECT_EQ(SwitchOff(), kvi::kOk);
    EXPECT_EQ(plan->Ac(), 0u);
    EXPECT_TRUE(Manager().PlanChanged());
}

// A change that the shell hands to a program already running starts no process of its own: with
// no exit code to judge, the change counts as failed and the plan as unchanged.
TEST_F(PowerPlanTest, AChangeThatStartsNoProcessIsNoSuccess) {
    sim::ScriptedCommand handedOver;
    handedOver.newProcess = false;
    launcher->Script("*-SETACVALUEINDEX*", handedOver);
    EXPECT_EQ(SwitchOff(), kvi::kPowerCommandFailed);
    EXPECT_FALSE(Manager().PlanChanged());
    EXPECT_EQ(plan->Ac(), 1u);
}

// Programs planted in the working folder under the names of the command interpreter and the tool
// are never run, and a scheme query whose output is no GUID puts nothing on a command line.
TEST_F(PowerPlanTest, PlantedProgramsAndMalformedSchemesRunNothing) {
    sim::ScriptedCommand planted;
    planted.output = "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)";
    launcher->Script("cmd.exe*", planted);
    launcher->Script("powercfg*", planted);
    launcher->Script("POWERCFG*", planted);
    EXPECT_EQ(SwitchOff(), kvi::kOk);
    for (const sim::ProcessRun& run : launcher->Runs()) EXPECT_EQ(run.program, kTool) << run.text;

    const char* outputs[] = {
        "Power Scheme GUID: 381b4222-f694-41f0-9685-&calc.exe&rem  (Balanced)",
        "Power Scheme GUID: 381b4222 f694 41f0 9685 ff5bb260df2e  (Balanced)",
        "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2",
        "no scheme here",
    };
    for (const char* output : outputs) {
        Build(usb_test::DockAmongForeignHubs());
        plan->SetSchemeOutput(output);
        EXPECT_EQ(SwitchOff(), kvi::kPowerPlanFormat2) << output;
        EXPECT_EQ(Runs(), 1u) << output;
        EXPECT_TRUE(plan->Changes().empty());
    }
}

TEST_F(PowerPlanTest, ToolIsRunFromTheSystemFolderItReports) {
    os.settings.systemDirectory = "D:\\Win\\system32";
    Build(usb_test::DockAmongForeignHubs());
    EXPECT_EQ(SwitchOff(), kvi::kOk);
    ASSERT_FALSE(launcher->Runs().empty());
    for (const sim::ProcessRun& run : launcher->Runs()) EXPECT_EQ(run.program, "D:\\Win\\system32\\powercfg.exe");
}

TEST_F(PowerPlanTest, WindowsXpHasNoMethod) {
    UseWindows(5, 1);
    EXPECT_EQ(SwitchOff(), kvi::kPowerNoMethod);
    EXPECT_EQ(Runs(), 0u);
}

class HubKeysTest : public usb_test::DockHostTest {
protected:
    void SetUp() override {
        Build(usb_test::DockAmongForeignHubs());
        UseWindows(6, 1);
        setup->SetValue(HubId(0, UsbSide::Usb3), kValue, 1);
        setup->SetValue(HubId(0, UsbSide::Usb2), kValue, 0);
        setup->SetValue(HubId(2, UsbSide::Usb3), kValue, 1);
        setup->SetValue(HubId(3, UsbSide::Usb3), kValue, 1);  // a foreign hub
    }

    kvi::PowerManagerUsbHub& Manager() { return *kvi::PowerManagerUsbHub::GetInstance(); }

    std::vector<std::string> Disabled() const {
        std::vector<std::string> ids;
        for (const sim::StateChangeEntry& e : setup->Changes()) {
            if (!e.enable) ids.push_back(e.instanceId);
        }
        return ids;
    }
};

// Windows 7: a scan disables and writes only the dock's hubs whose value differs, enables them
// 3 s later, and still lists the whole dock; the exit step puts back each old value and deletes
// the ones that were absent.
TEST_F(HubKeysTest, OnlyDockHubsGetTheOutageAndTheirOldValuesComeBack) {
    kvi::DeviceList list;
    kvi::BuildHubDeviceList(2, list);
    EXPECT_EQ(list.size(), 3u);
    kvi::ClearDeviceList(list);

    const std::vector<std::string> disabled = Disabled();
    const std::vector<std::string> dockHubs = {HubId(0, UsbSide::Usb3), HubId(1, UsbSide::Usb3),
                                               HubId(1, UsbSide::Usb2), HubId(2, UsbSide::Usb3)};
    EXPECT_EQ(disabled.size(), dockHubs.size());
    for (const std::string& id : dockHubs)
        EXPECT_NE(std::find(disabled.begin(), disabled.end(), id), disabled.end()) << id;
    for (const sim::StateChangeEntry& e : setup->Changes()) EXPECT_TRUE(e.done);
    const std::vector<sim::StateChangeEntry> changes = setup->Changes();
    EXPECT_GE(changes.back().atMs - changes.front().atMs, 3000u);
    for (const std::string& id : dockHubs) EXPECT_EQ(setup->Value(id, kValue), 0u) << id;
    EXPECT_EQ(setup->Value(HubId(3, UsbSide::Usb3), kValue), 1u);

    EXPECT_EQ(Manager().Restore(), kvi::kOk);
    EXPECT_EQ(setup->Value(HubId(0, UsbSide::Usb3), kValue), 1u);
    EXPECT_EQ(setup->Value(HubId(0, UsbSide::Usb2), kValue), 0u);
    EXPECT_EQ(setup->Value(HubId(1, UsbSide::Usb3), kValue), std::nullopt);
    EXPECT_EQ(setup->Value(HubId(2, UsbSide::Usb3), kValue), 1u);
    EXPECT_EQ(Manager().RememberedHubs(), 0u);
    EXPECT_TRUE(ports->IsEnabled(HubId(0, UsbSide::Usb3)));
    EXPECT_EQ(setup->OpenKeys(), 0u);
}

// An enable that fails is reported even when later hubs succeed; so is an earlier hub's disable
// failure.
TEST_F(HubKeysTest, EnableAndEarlierFailuresAreReported) {
    const std::vector<std::string> ids = {HubId(0, UsbSide::Usb3), HubId(2, UsbSide::Usb3)};
    setup->FailChange(ids[0], true, platform::StateChange::ChangeFailed);
    EXPECT_EQ(Manager().SetSelectiveSuspend(ids, 0), kvi::kSetupChangeStateFailed);

    Build(usb_test::DockAmongForeignHubs());
    UseWindows(6, 1);
    setup->SetValue(ids[0], kValue, 1);
    setup->SetValue(ids[1], kValue, 1);
    setup->FailChange(ids[0], false, platform::StateChange::ParametersFailed);
    EXPECT_EQ(Manager().SetSelectiveSuspend(ids, 0), kvi::kSetupInstallParamsFailed);
    EXPECT_EQ(setup->Value(ids[0], kValue), 1u);
    EXPECT_EQ(setup->Value(ids[1], kValue), 0u);
}

// A hub whose value already matches is neither disabled nor remembered.
TEST_F(HubKeysTest, HubAlreadyOffIsLeftAlone) {
    EXPECT_EQ(Manager().SetSelectiveSuspend({HubId(0, UsbSide::Usb2)}, 0), kvi::kOk);
    EXPECT_TRUE(setup->Changes().empty());
    EXPECT_EQ(Manager().RememberedHubs(), 0u);
    EXPECT_EQ(Manager().SetSelectiveSuspend({}, 0), kvi::kPowerNoHub);
}

// A failed write leaves the hub enabled, unremembered, and the failure reported.
TEST_F(HubKeysTest, FailedWriteIsReportedAndTheHubEnabledAgain) {
    const std::string id = HubId(0, UsbSide::Usb3);
    setup->FailWrites(id);
    EXPECT_EQ(Manager().SetSelectiveSuspend({id}, 0), kvi::kPowerHubWriteFailed);
    EXPECT_TRUE(ports->IsEnabled(id));
    EXPECT_EQ(Manager().RememberedHubs(), 0u);
}

}  // namespace
