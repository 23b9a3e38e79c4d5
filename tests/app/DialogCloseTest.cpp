// The main dialog closed by its user at the moment a box of another thread is about to appear:
// after the update, while the worker, or the thread that removes the class filter driver, shows
// its last messages. The dialog ends without the user's answer to a box nobody would see; the
// threads that worked for it end; the driver this tool installed is removed and the companion
// application it ended is started again; what was written stays written. And the dialog destroyed
// while its device listener is in the middle of a report to it.
#include <memory>
#include <thread>

#include "app/CompanionApp.h"
#include "app/DialogDockFixture.h"
#include "app/MessageTables.h"
#include "programmers/hub/HubVendorCommand.h"
#include "sim/dock/DockFaults.h"

namespace dialog_test {
namespace {

constexpr const char* kDetachWarning = "Must detach the cable and power adapter!!";

std::string Text(int message) { return app::MessageText(app::kEnglish, message); }

struct CloseCase {
    const char* name;
    const char* settings;
    bool freshHost;     // the tool installs the class filter driver first, and removes it after
    bool failingWrite;  // the hub refuses every flash write: the update fails
    const char* closeAt;
    std::vector<std::string> shown;  // the boxes shown after the companion question, in order
    int32_t hubRuns;                 // the hub's version once re-plugged
};

std::ostream& operator<<(std::ostream& out, const CloseCase& c) { return out << c.name; }

class DialogClose : public DialogDockTest, public ::testing::WithParamInterface<CloseCase> {
protected:
    void SetUp() override {
        app::ResetCompanionStateForTest();
        const CloseCase& c = GetParam();
        const std::string settings =
            std::string("IspItems=7\r\n") + c.settings + BinFile("Hub1", "hub.bin", Series5Image(0x0200));
        if (c.freshHost) {
            BuildFreshHost(Series5Dock(), settings);
        } else {
            BuildDock(Series5Dock(), settings);
        }
        StartCompanion();
    }
    void TearDown() override {
        DialogDockTest::TearDown();
        app::ResetCompanionStateForTest();
    }
};

TEST_P(DialogClose, AtABoxOfAnotherThreadTheDialogEndsAndItsThreadsFinishTheirWork) {
    const CloseCase& c = GetParam();
    user.ExpectBox(Text(64), platform::kIdYes);
    for (const std::string& text : c.shown) user.ExpectBox(text);
    user.CloseAtBox(c.closeAt);
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    if (c.failingWrite) {
        dock->InjectFault(sim::FaultRule::OnRequestCode(kvi::HubVendorCommand::kWriteRequest, sim::FaultKind::Stall));
    }
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    Join();
    EXPECT_EQ(m_dialogCode, platform::kIdCancel) << "closed by its user";
    EXPECT_EQ(user.WithheldTexts(), std::vector<std::string>{c.closeAt});
    EXPECT_EQ(user.Pending(), 0u) << "every box before the close was shown";
    for (const sim::ShownMessageBox& box : user.Shown()) {
        if (box.ownedByDialog) {
            EXPECT_TRUE(box.onDialogThread) << box.text << ": shown by the dialog's own thread";
        }
    }
    if (c.freshHost) {
        EXPECT_FALSE(store.PackageInstalled()) << "the driver the tool installed is removed";
        store.InstallPackage();  // to read the dock again
    }
    const std::vector<uint32_t> companions = running.RunningFrom(m_companionPath);
    ASSERT_EQ(companions.size(), 1u) << "the companion is started again";
    EXPECT_NE(companions[0], m_companion);
    EXPECT_EQ(VersionAfterReplug(), c.hubRuns);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, DialogClose,
    ::testing::Values(
        // The driver was there before: the worker shows the success box itself.
        CloseCase{"SuccessBoxOfTheWorker", "", false, false, kSuccessBox, {}, 0x0200},
        // The tool installed the driver: the thread that removes it shows the success box.
        CloseCase{"SuccessBoxOfTheRemovalThread", "", true, false, kSuccessBox, {}, 0x0200},
        // Without the post-run steps the worker shows the success box, then the red detach warning.
        CloseCase{"DetachWarningOfTheWorker", "EUserAutoUninstall=0\r\nShowWarningAfterISP=1\r\n", false, false,
                  kDetachWarning, {kSuccessBox}, 0x0200},
        // A failed update: the worker's error box.
        CloseCase{"ErrorBoxOfTheWorker", "EUserAutoUninstall=0\r\n", false, true, kUpdateError, {}, 0x0102}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// The listener's thread is held in the middle of its report of a device change (its post to the
// dialog) when the dialog closes and is destroyed. Its bounded stops give up at once on the virtual
// clock; the dialog's destructor then waits for that thread without a limit, before anything of the
// dialog goes. A destructor that went on after its bounded stop would leave the wait to the
// listener's own destructor, whose bounded stop comes first and moves the clock past a second bound.
TEST_F(DialogDockTest, TheDestroyedDialogWaitsForItsListenersThreadHeldInAReport) {
    BuildDock(Series5Dock(), "IspItems=7\r\n" + BinFile("Hub1", "hub.bin", Series5Image(0x0200)));
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    user.HoldNextPost(app::kMsgDeviceChange);
    dock->Reset();  // reported one interval later
    ASSERT_TRUE(user.WaitPostHeld());
    Press(platform::kIdCancel);
    ASSERT_TRUE(WaitEnded());
    m_ui.join();
    // From here on only the destruction moves the clock.
    const auto heldPastTheBound = std::make_shared<bool>(false);
    clock.At(clock.TickMs() + UClassListener::kStopTimeoutMs + 1, [this, heldPastTheBound] {
        *heldPastTheBound = user.PostHeld();
        user.ReleasePost();
    });
    const std::thread::id destroyer = std::this_thread::get_id();
    clock.OnWaitWithoutLimit([this, destroyer] {
        if (std::this_thread::get_id() == destroyer) user.ReleasePost();
    });
    m_dialog.reset();
    clock.OnWaitWithoutLimit(nullptr);
    EXPECT_FALSE(*heldPastTheBound) << "the dialog went while its listener's thread was still in its report";
    EXPECT_EQ(notifications.OpenSubscriptions(), 0u) << "the listener's thread has ended";
}

}  // namespace
}  // namespace dialog_test
