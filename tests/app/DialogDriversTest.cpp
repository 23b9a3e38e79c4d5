// The main dialog around an update on the virtual host and dock: the driver packages installed
// before it and the class filter driver removed after it, and the companion application closed
// before it and started again at the dialog's end.
#include "app/CompanionApp.h"
#include "app/DialogDockFixture.h"
#include "app/MessageTables.h"
#include "programmers/pd/PdDockFixture.h"

namespace dialog_test {
namespace {

const std::string kHubStatus = "Updating firmware for USB Hub...";
constexpr const char* kComplete = "Firmware update complete.";

std::string Text(int message) { return app::MessageText(app::kEnglish, message); }

class DialogDrivers : public DialogDockTest {
protected:
    // One series-5 hub row on a fresh host, with the filter driver's package when `package`.
    void StartFresh(const std::string& items = "7", const std::string& more = "", bool package = true) {
        BuildFreshHost(Series5Dock(), "IspItems=" + items + "\r\n" + BinFile("Hub1", "hub.bin", Series5Image(0x0200)) + more,
                       package);
        StartDialog();
        ASSERT_TRUE(WaitStartEnabled());
    }

    // The dialog started, Start Update pressed once a scan enabled it, and the dialog ended.
    bool PressStartUntilTheEnd() {
        StartDialog();
        if (!WaitStartEnabled()) return false;
        Press(app::kStartButton);
        return WaitEnded();
    }
    int StatusAt(const std::string& text, bool last = false) const { return ChangeIndex(app::kStatusLine, text, last); }
    int StatusAt(int message) const { return StatusAt(Text(message)); }
    int Times(const std::string& text) const {
        int count = 0;
        for (const std::string& shown : user.TextHistory(app::kStatusLine)) count += shown == text ? 1 : 0;
        return count;
    }
    // The statuses of `messages`, in this order, all shown.
    void ExpectStatusOrder(const std::vector<std::string>& texts) const {
        int before = -1;
        for (const std::string& text : texts) {
            const int at = StatusAt(text, before >= 0 && text == kHubStatus);
            EXPECT_GT(at, before) << text;
            before = at;
        }
    }
    std::vector<std::string> InstallerParameters() const {
        std::vector<std::string> out;
        for (const sim::ProcessRun& run : store.InstallerRuns()) out.push_back(run.arguments.substr(0, 2));
        return out;
    }
    // How often the installer's log was opened with the system's Notepad.
    int LogOpenings() const {
        int count = 0;
        for (const sim::ProcessRun& run : launcher.Runs()) {
            count += run.kind == sim::RunKind::Document && run.program == os.settings.systemDirectory + "\\notepad.exe" &&
                     run.arguments == "c:\\KvDifxCmd.log";
        }
        return count;
    }
    size_t DeviceRequests() const { return dock->Requests().size(); }
};

// A fresh host: the tool installs the class filter driver, updates the hub, and removes the
// driver it installed before the success box; the dialog ends with the driver gone.
TEST_F(DialogDrivers, OnAFreshHostTheDriverIsInstalledBeforeAndRemovedAfterTheUpdate) {
    user.ExpectBox(kSuccessBox);
    StartFresh();
    // An installer planted in the working directory would report success: it never runs.
    WorkFile("DIFxCmd.exe", "MZ");
    sim::ScriptedCommand planted;
    planted.exitCode = 1;
    launcher.Script("DIFxCmd.exe*", planted);
    launcher.Script("*\\work\\DIFxCmd.exe*", planted);
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    for (const sim::ProcessRun& run : launcher.Runs()) {
        if (run.text.find("DIFxCmd.exe") == std::string::npos) continue;  // the power tool of the scans
        EXPECT_EQ(run.program.rfind(m_scratch.Path("Driver\\Device Filter\\"), 0), 0u) << run.text;
        EXPECT_EQ(run.program, run.directory + "DIFxCmd.exe");
    }
    ExpectStatusOrder({Text(4), Text(18), Text(19), Text(20), kHubStatus, kComplete, Text(21), Text(22), Text(23),
                       Text(5), Text(6)});
    EXPECT_EQ(InstallerParameters(), (std::vector<std::string>{"/i", "/u"}));
    EXPECT_FALSE(store.PackageInstalled());
    EXPECT_FALSE(services.Exists("kvusbflt"));
    EXPECT_FALSE(services.Exists("KvUsbFltService"));
    EXPECT_FALSE(registry.KeyExists(platform::kLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\kvusbflt"));
    // Timer 88 animated the driver bar, which ended full.
    const std::vector<int> bar = user.ProgressHistory(app::kDriverBar);
    EXPECT_NE(std::find(bar.begin(), bar.end(), 1), bar.end());
    EXPECT_EQ(bar.back(), 100);
    EXPECT_EQ(user.Shown().size(), 1u);
    store.InstallPackage();  // to read the dock again
    EXPECT_EQ(VersionAfterReplug(), 0x0200);
}

// A driver that a product installation put there (state 3) is neither installed nor removed.
TEST_F(DialogDrivers, AProductInstalledDriverIsNeitherInstalledNorRemoved) {
    BuildDock(Series5Dock(), "IspItems=7\r\n" + BinFile("Hub1", "hub.bin", Series5Image(0x0200)));
    store.ScriptInstaller(m_scratch.Path("Driver\\Device Filter\\Win10_x64\\"));
    user.ExpectBox(kSuccessBox);
    ASSERT_TRUE(PressStartUntilTheEnd());
    EXPECT_EQ(store.Runs(), 0);
    EXPECT_TRUE(store.Installed());
    EXPECT_EQ(StatusAt(4), -1);
    EXPECT_EQ(StatusAt(21), -1);
    EXPECT_EQ(VersionAfterReplug(), 0x0200);
}

// On Windows 10 the WinUSB function needs no package, and an item list of that function alone
// needs no class filter driver: the press goes straight to the update, which finds no device.
TEST_F(DialogDrivers, OnWindows10AWinUsbRowAloneInstallsNothing) {
    BuildFreshHost(Series5Dock(), "IspItems=3\r\n" + BinFile("PD1", "pd.bin", Bytes(64, 0xFF)), false);
    user.ExpectBox(kNoDevice);
    StartDialog();
    ASSERT_TRUE(WaitUntil([this] { return Status() == "Ready for Update"; }));
    Press(app::kStartButton);  // the button's command, as the host delivers it
    ASSERT_TRUE(WaitUntil([this] { return user.Shown().size() == 1; }));
    Press(platform::kIdCancel);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(store.Runs(), 0);
    EXPECT_TRUE(launcher.Runs().empty());
}

// Before Windows 10 a hub row and a WinUSB row need both drivers: the WinUSB function driver is
// installed, then the class filter driver, and one update follows, after both. (The Billboard
// function answers over WinUSB, but device setup names another service for it, so the tool
// installs the WinUSB package.) Its Power Delivery image is refused: the update ends with
// message 28.
TEST_F(DialogDrivers, BothDriversAreInstalledOneAfterTheOtherAndOneUpdateFollows) {
    os.settings.version = {platform::kPlatformNt, 6, 1, 0};
    m_scratch.Write("Driver/WinUSB/amd64/WinUsbFuncDriver.inf", "x");
    m_scratch.Write("Driver/WinUSB/amd64/DIFxCmd.exe", "MZ");
    sim::DockDescription d = Series5Dock();
    sim::PortDevice billboard = sim::PortDevice::Billboard(4, "", 0x0100);
    billboard.service = "usbccgp";
    d.hubs[0].portDevices.push_back(billboard);
    BuildFreshHost(d, "IspItems=73\r\n" + BinFile("Hub1", "hub.bin", Series5Image(0x0200)) +
                          BinFile("PD1", "pd.bin", pd_test::NewImage()));
    store.ScriptInstaller(m_scratch.Path("Driver\\WinUSB\\amd64\\"));
    user.ExpectBox(kUpdateError);
    ASSERT_TRUE(PressStartUntilTheEnd());
    ASSERT_EQ(store.InstallerRuns().size(), 3u);
    EXPECT_NE(store.InstallerRuns()[0].arguments.find("WinUsbFuncDriver.inf"), std::string::npos);
    EXPECT_NE(store.InstallerRuns()[1].arguments.find("kvusbflt.inf"), std::string::npos);
    EXPECT_EQ(InstallerParameters(), (std::vector<std::string>{"/i", "/i", "/u"}));
    EXPECT_EQ(Times(Text(20)), 2);
    EXPECT_LT(StatusAt(Text(20), true), StatusAt(kHubStatus)) << "the update starts after both";
    EXPECT_EQ(Times(kUpdateError), 1) << "one update";
    store.InstallPackage();  // to read the dock again
    EXPECT_EQ(VersionAfterReplug(), 0x0200);
}

// A failed installation shows message 12, opens the installer's log with the system's Notepad and
// ends the dialog before any request reaches the dock.
TEST_F(DialogDrivers, AFailedInstallationShowsMessage12OpensTheLogAndEndsTheDialog) {
    sim::DifxFailure exits2, hangs;
    exits2.exitCode = 2;
    hangs.hangs = true;
    const std::pair<const char*, std::vector<sim::DifxFailure>> cases[] = {
        {"exit code 2 three times", {exits2, exits2, exits2}},
        {"still running after 30 s", {hangs}},
    };
    for (const auto& [name, failures] : cases) {
        SCOPED_TRACE(name);
        user.Reset();
        const int openings = LogOpenings();
        user.ExpectBox(Text(12));
        StartFresh();
        for (const sim::DifxFailure& failure : failures) store.FailNextRun(failure);
        const size_t requests = DeviceRequests();
        Press(app::kStartButton);
        ASSERT_TRUE(WaitEnded());
        Join();
        EXPECT_EQ(Status(), Text(12));
        EXPECT_EQ(LogOpenings(), openings + 1);
        EXPECT_EQ(DeviceRequests(), requests) << "no device request";
        EXPECT_EQ(StatusAt(kHubStatus), -1);
        EXPECT_FALSE(store.PackageInstalled());
        EXPECT_EQ(m_dialogCode, 0);
    }
}

TEST_F(DialogDrivers, AMissingPackageShowsMessage24AndEndsTheDialog) {
    user.ExpectBox(Text(24));
    StartFresh("7", "", false);
    const size_t requests = DeviceRequests();
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    ASSERT_EQ(user.Shown().size(), 1u);
    EXPECT_EQ(user.Shown()[0].flags, platform::kMbIconWarning | platform::kMbSystemModal);
    EXPECT_EQ(DeviceRequests(), requests) << "no device request";
    EXPECT_EQ(store.Runs(), 0);
    EXPECT_EQ(StatusAt(kHubStatus), -1);
}

// The removal fails: message 13 and no success box, though the update succeeded.
TEST_F(DialogDrivers, AFailedRemovalShowsMessage13AndNoSuccessBox) {
    user.ExpectBox(Text(13));
    StartFresh();
    DuringUpdate([this] {
        sim::DifxFailure exits0;
        exits0.exitCode = 0;
        store.FailNextRun(exits0);
    });
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(Status(), Text(13));
    EXPECT_GE(StatusAt(kComplete), 0);
    EXPECT_EQ(user.Shown().size(), 1u);
    EXPECT_TRUE(store.PackageInstalled());
    EXPECT_EQ(VersionAfterReplug(), 0x0200);
}

class DialogCompanion : public DialogDockTest {
protected:
    void SetUp() override {
        app::ResetCompanionStateForTest();
        BuildDock(Series5Dock(), "IspItems=7\r\n" + BinFile("Hub1", "hub.bin", Series5Image(0x0200)));
        StartCompanion();
    }
    void TearDown() override {
        DialogDockTest::TearDown();
        app::ResetCompanionStateForTest();
    }
    // Waits until the dialog has handled everything posted to it so far.
    void Settle() { user.SendToDialog(app::kMsgText, 0, 0); }
};

TEST_F(DialogCompanion, NoLeavesTheCompanionRunningAndThePressEnds) {
    user.ExpectBox(Text(64), platform::kIdNo);
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    Press(app::kStartButton);
    Settle();
    EXPECT_TRUE(running.Running(m_companion));
    EXPECT_TRUE(StartEnabled()) << "the press ends before Start is disabled";
    EXPECT_EQ(Status(), "Ready for Update");
    Press(platform::kIdCancel);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(running.RunningFrom(m_companionPath).size(), 1u) << "nothing started at the end";
    EXPECT_EQ(VersionAfterReplug(), 0x0102);
}

TEST_F(DialogCompanion, YesEndsTheCompanionTheUpdateRunsAndTheDialogsEndStartsItAgain) {
    user.ExpectBox(Text(64), platform::kIdYes);
    user.ExpectBox(kSuccessBox);
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(running.ExitCode(m_companion), 9u);
    EXPECT_EQ(VersionAfterReplug(), 0x0200);
    const std::vector<uint32_t> restarted = running.RunningFrom(m_companionPath);
    ASSERT_EQ(restarted.size(), 1u);
    EXPECT_NE(restarted[0], m_companion);
    EXPECT_FALSE(registry.ValueBytes(platform::kCurrentUser, app::kCompanionKey, app::kCompanionValue).has_value())
        << "the saved path is taken";
}

}  // namespace
}  // namespace dialog_test
