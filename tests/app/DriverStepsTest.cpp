/*
 * Drives DriverSteps against a virtual host and checks, in order, what it tells its dialog, which
 * installers it runs, how long it waits on the simulated clock and what it writes to the log on
 * drive C. RecordingDialog turns every dialog call into a short string under a mutex, because the
 * steps call it from their worker threads. The fixture defaults to 64-bit Windows 10, writes
 * package files below "prog\Driver\" and scripts their installers in the VirtualDriverStore. Each
 * test starts a step, calls Wait to join the threads and take the recorded events, then inspects
 * the store, services, registry and processes.
 */
#include "app/DriverSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "app/MessageTables.h"
#include "VirtualHostFixture.h"

namespace {

using Events = std::vector<std::string>;

// The dialog's side of the driver steps, recorded in order.
class RecordingDialog : public app::IDriverStepsDialog {
public:
    // Status texts are recorded by their message number, so expected sequences read "status 4" and
    // not the full text.
    void SetStatus(const std::string& text) override { Add("status " + Number(text)); }
    void SetDriverBar(int position) override { Add("bar " + std::to_string(position)); }
    void ShowDriverBar(bool shown) override { Add(shown ? "bar shown" : "bar hidden"); }
    void StartDriverTimer() override { Add("timer on"); }
    void StopDriverTimer() override { Add("timer off"); }
    void DisableStart() override { Add("start off"); }
    void PostDriversReady() override { Add("ready"); }
    void Close() override { Add("close"); }
    void EndDialog() override { Add("end"); }
    void ShowFinalMessages() override { Add("final messages"); }

    // Swapping under the lock empties the recorder, so each Take returns only the events since the
    // previous one.
    Events Take() {
        std::lock_guard<std::mutex> guard(m_lock);
        Events out;
        out.swap(m_events);
        return out;
    }

private:
    // Status texts by their message number in the English table.
    static std::string Number(const std::string& text) {
        // The first message number whose English text matches wins; a text found in no message is
        // recorded in single quotes.
        for (int n = 0; n < app::kMessageCount; ++n) {
            if (text == app::MessageText(app::kEnglish, n)) return std::to_string(n);
        }
        return "'" + text + "'";
    }
    // Locked because worker threads and the test thread may record at the same time.
    void Add(std::string event) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(std::move(event));
    }

    std::mutex m_lock;
    Events m_events;
};

constexpr const char* kNotepad = "C:\\Windows\\System32\\notepad.exe";

class DriverStepsTest : public app_testing::VirtualHostTest {
protected:
    DriverStepsTest() {
        // The default host is Windows 10 with WOW64, which is why FilterPackage defaults to the
        // "Win10_x64" variant.
        UseOs(10, true);
        // Notepad is scripted for any arguments, so opening the log shows up in the process runs.
        processes.Script(std::string(kNotepad) + " *", {});
        // A DIFxCmd.exe in the working directory would install nothing: it must never run.
        folder.Write("work/DIFxCmd.exe", "MZ");
        // Both the bare name and the copy in the work folder are scripted to exit with 1, so a run
        // of either one is recorded and fails ExpectOnlyPackageInstallersRan.
        sim::ScriptedCommand planted;
        planted.exitCode = 1;
        processes.Script("DIFxCmd.exe*", planted);
        processes.Script("*\\work\\DIFxCmd.exe*", planted);
    }

    void UseOs(uint32_t major, bool wow64) {
        // Windows 10 is simulated as 10.0, and any other major version as major.1, for example
        // 6.1.
        os.settings.version = {platform::kPlatformNt, major, major == 10 ? 0u : 1u, 0};
        os.settings.wow64 = wow64;
        // Registry redirection follows the WOW64 flag, the way a 32-bit process sees a 64-bit
        // system.
        registry.SetRedirect32(wow64);
    }
    // The packages lie below the program's folder, each with its installer.
    std::string FilterPackage(const std::string& variant = "Win10_x64") {
        // Every file the store expects in a package is written, and the installer is scripted at
        // the folder, whose path keeps its trailing backslash.
        for (const std::string& file : sim::VirtualDriverStore::PackageFiles())
            folder.Write("prog/Driver/Device Filter/" + variant + "/" + file, "x");
        const std::string path = folder.Path("prog\\Driver\\Device Filter\\") + variant + "\\";
        store.ScriptInstaller(path);
        return path;
    }
    std::string WinUsbPackage() {
        // The WinUSB package is written by hand: its inf file and its own DIFxCmd.exe.
        folder.Write("prog/Driver/WinUSB/amd64/WinUsbFuncDriver.inf", "x");
        folder.Write("prog/Driver/WinUSB/amd64/DIFxCmd.exe", "MZ");
        const std::string path = folder.Path("prog\\Driver\\WinUSB\\amd64\\");
        store.ScriptInstaller(path);
        return path;
    }
    Events Wait() {
        // Joining the worker threads first ensures that every event they produce is recorded
        // before it is taken.
        steps.WaitForThreads();
        return dialog.Take();
    }
    static int Occurrences(const std::string& text, const std::string& part) {
        int count = 0;
        // Counts matches that do not overlap: each search resumes just past the previous match.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
        return count;
    }
    static size_t Count(const Events& events, const std::string& event) {
        return static_cast<size_t>(std::count(events.begin(), events.end(), event));
    }
    bool NotepadOpenedOnTheLog() const {
        for (const sim::ProcessRun& run : processes.Runs()) {
            if (run.kind == sim::RunKind::Document && run.program == kNotepad && run.arguments == "c:\\KvDifxCmd.log")
                return true;
        }
        return false;
    }
    // Every run that is not a document must be a DIFxCmd.exe inside its own package folder below
    // "prog\Driver\", which rules out the planted copies and runs by bare name.
    void ExpectOnlyPackageInstallersRan() const {
        for (const sim::ProcessRun& run : processes.Runs()) {
            if (run.kind == sim::RunKind::Document) continue;
            EXPECT_EQ(run.program.rfind(folder.Path("prog\\Driver\\"), 0), 0u) << run.text;
            EXPECT_EQ(run.program, run.directory + "DIFxCmd.exe");
        }
    }

    // The store shares the fixture's registry, services, processes and OS, so installers it runs
    // change what the steps find. The dialog is declared before steps, so it exists when steps is
    // built with it.
    sim::VirtualDriverStore store{registry, services, processes, os};
    RecordingDialog dialog;
    app::DriverSteps steps{dialog, app::kEnglish};
};

// The prefix that every step starting an installer records: bar reset to 0, bar shown, timer
// started and start button disabled.
const Events kAnimated = {"bar 0", "bar shown", "timer on", "start off"};

// Takes first by value, so the constant sequences it is given stay unchanged.
Events Then(Events first, const Events& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A fresh host: the tool installs the class filter driver, the update runs, and afterwards the
// tool removes the driver it installed and the dialog ends.
TEST_F(DriverStepsTest, OnAFreshHostTheFilterDriverIsInstalledAndRemovedAgain) {
    const std::string package = FilterPackage();
    steps.PrepareDrivers(true, false);
    // A successful installation stops the timer, fills the bar, shows texts 18 to 20, hides the
    // bar and posts ready.
    EXPECT_EQ(Wait(), Then(kAnimated, {"status 4", "timer off", "bar 100", "status 18", "status 19", "status 20",
                                       "bar hidden", "ready"}));
    EXPECT_TRUE(store.PackageInstalled());
    EXPECT_EQ(clock.TickMs(), 23000u) << "20 s after the installer, then 1 s per text";
    ASSERT_EQ(store.InstallerRuns().size(), 1u);
    EXPECT_EQ(store.InstallerRuns()[0].program, package + "DIFxCmd.exe");
    EXPECT_EQ(store.InstallerRuns()[0].arguments, "/i \"" + package + "kvusbflt.inf\" Win10");
    EXPECT_EQ(store.InstallerRuns()[0].directory, package);

    steps.RemoveFilterDriverAfterUpdate();
    // Removal shows texts 21 to 23 before the animation starts, and on success shows text 6 and
    // the final messages, then ends the dialog.
    EXPECT_EQ(Wait(), Then(Then({"status 21", "status 22", "status 23"}, kAnimated),
                           {"status 5", "timer off", "bar 100", "status 6", "final messages", "end"}));
    EXPECT_FALSE(store.PackageInstalled());
    EXPECT_FALSE(registry.KeyExists(platform::kLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\kvusbflt"));
    EXPECT_FALSE(services.Exists("kvusbflt"));
    EXPECT_FALSE(services.Exists("KvUsbFltService"));
    ASSERT_EQ(store.InstallerRuns().size(), 2u);
    EXPECT_EQ(store.InstallerRuns()[1].arguments, "/u \"" + package + "kvusbflt.inf\" Win10");
    // The clock is not reset between the steps: removal adds 18000 ms to the 23000 ms the
    // installation took, 41000 ms in all.
    EXPECT_EQ(clock.TickMs(), 23000u + 3000 + 10000 + 5000);
    // The log holds both runs in order, each written as "DIFxCmd " plus its arguments and CRLF.
    EXPECT_EQ(ReadOnDriveC("KvDifxCmd.log"), "DIFxCmd " + store.InstallerRuns()[0].arguments + "\r\nDIFxCmd " +
                                                 store.InstallerRuns()[1].arguments + "\r\n");
    ExpectOnlyPackageInstallersRan();
    // The success path shows no message box.
    EXPECT_TRUE(ui.Shown().empty());
}

// A driver already installed by the product is reported ready at once, and removal after the
// update only shows the final messages. It leaves the driver installed and runs no installer.
TEST_F(DriverStepsTest, ADriverAProductInstalledIsNeitherInstalledNorRemoved) {
    FilterPackage();
    store.Install();
    EXPECT_EQ(steps.PrepareFilterDriver(true), app::kDriverReady);
    steps.RemoveFilterDriverAfterUpdate();
    EXPECT_EQ(Wait(), (Events{"ready", "final messages"}));
    EXPECT_TRUE(store.Installed());
    EXPECT_EQ(store.Runs(), 0);
}

TEST_F(DriverStepsTest, TheDriverServicesAloneCountAsReady) {
    services.Add("kvusbflt");
    services.Add("KvUsbFltService");
    // With both services present, no package files are needed at all.
    EXPECT_EQ(steps.PrepareFilterDriver(false), app::kDriverReady) << "no package needed";
    EXPECT_EQ(steps.PrepareFilterDriver(true), app::kDriverReady);
    EXPECT_EQ(Wait(), (Events{"ready"}));
    EXPECT_EQ(store.Runs(), 0);
}

// On Windows 10 the WinUSB driver needs nothing: it is ready at once and no process runs.
TEST_F(DriverStepsTest, OnWindows10TheWinUsbItemAloneStartsAtOnce) {
    EXPECT_EQ(steps.PrepareWinUsbDriver(false), app::kDriverReady);
    steps.PrepareDrivers(false, true);
    EXPECT_EQ(Wait(), (Events{"ready"}));
    EXPECT_TRUE(processes.Runs().empty());
}

// Before Windows 10 both drivers may be needed: the WinUSB function driver is installed first,
// then the class filter driver, and the update starts once, after both.
TEST_F(DriverStepsTest, BothDriversInstallOneAfterTheOtherAndTheUpdateStartsOnce) {
    UseOs(6, true);
    const std::string filter = FilterPackage("x64");
    const std::string winUsb = WinUsbPackage();
    steps.PrepareDrivers(true, true);
    const Events installed = {"status 4", "timer off", "bar 100", "status 18", "status 19", "status 20", "bar hidden"};
    // Each driver gets its own animation and success texts, WinUSB first, and "ready" is posted
    // only once, after both.
    EXPECT_EQ(Wait(), Then(Then(Then(kAnimated, installed), kAnimated), Then(installed, {"ready"})));
    ASSERT_EQ(store.InstallerRuns().size(), 2u);
    EXPECT_EQ(store.InstallerRuns()[0].arguments, "/i \"" + winUsb + "WinUsbFuncDriver.inf\"");
    EXPECT_EQ(store.InstallerRuns()[0].directory, winUsb);
    EXPECT_EQ(store.InstallerRuns()[1].arguments, "/i \"" + filter + "kvusbflt.inf\"");
    EXPECT_TRUE(store.WinUsbInstalled());
    EXPECT_TRUE(store.PackageInstalled());
    ExpectOnlyPackageInstallersRan();
}

TEST_F(DriverStepsTest, AFailedWinUsbInstallationEndsTheDialogWithTheFreshLogOpened) {
    UseOs(6, true);
    FilterPackage("x64");
    WinUsbPackage();
    // The log's earlier content is replaced: the check on the log below finds only this run.
    WriteOnDriveC("C:\\KvDifxCmd.log", "an earlier run\r\n");
    sim::DifxFailure exits2;
    exits2.exitCode = 2;
    // Exit code 2 fails at once, without a retry, and the filter driver is never tried.
    store.FailNextRun(exits2);
    steps.PrepareDrivers(true, true);
    // On failure the bar is hidden without reaching 100, text 12 is shown and the dialog ends.
    EXPECT_EQ(Wait(), Then(kAnimated, {"status 4", "timer off", "bar hidden", "status 12", "end"}));
    EXPECT_EQ(store.Runs(), 1) << "no filter driver after it";
    EXPECT_TRUE(NotepadOpenedOnTheLog());
    ASSERT_EQ(store.InstallerRuns().size(), 1u);
    EXPECT_EQ(ReadOnDriveC("KvDifxCmd.log"), "DIFxCmd " + store.InstallerRuns()[0].arguments + "\r\n");
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].text, app::MessageText(app::kEnglish, 12));
}

TEST_F(DriverStepsTest, AFailedInstallationShowsMessage12OpensTheLogAndEndsTheDialog) {
    struct Case {
        const char* name;
        std::vector<sim::DifxFailure> failures;
        int runs;
        int retries;
    };
    sim::DifxFailure exits0, hangs;
    exits0.exitCode = 0;
    hangs.hangs = true;
    // Exit code 0 counts as a failure and is retried until three runs have failed, with two retry
    // lines. A run that hangs is not retried, and after one failure a hang still ends the
    // attempts.
    const Case cases[] = {
        {"exit code 0 three times", {exits0, exits0, exits0}, 3, 2},
        {"still running after 30 s", {hangs}, 1, 0},
        {"a failure, then still running", {exits0, hangs}, 2, 1},
    };
    const std::string package = FilterPackage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const sim::DifxFailure& failure : c.failures) store.FailNextRun(failure);
        // The run counter is cumulative across cases, so only the difference is compared; the
        // console is cleared for the same reason.
        const int runsBefore = store.Runs();
        console.out.clear();
        steps.PrepareFilterDriver(true);
        EXPECT_EQ(Wait(), Then(kAnimated, {"status 4", "timer off", "bar hidden", "status 12", "end"}));
        EXPECT_EQ(store.Runs() - runsBefore, c.runs);
        EXPECT_EQ(Occurrences(console.out, "Retry Install driver!"), c.retries);
        EXPECT_FALSE(store.PackageInstalled());
        EXPECT_TRUE(NotepadOpenedOnTheLog());
        ASSERT_FALSE(ui.Shown().empty());
        EXPECT_EQ(ui.Shown().back().text, app::MessageText(app::kEnglish, 12));
        // The failure box has an empty caption, an error icon and the system-modal flag.
        EXPECT_EQ(ui.Shown().back().caption, "");
        EXPECT_EQ(ui.Shown().back().flags, platform::kMbIconError | platform::kMbSystemModal);
    }
    ExpectOnlyPackageInstallersRan();
}

TEST_F(DriverStepsTest, ASecondAttemptThatSucceedsFollowsAfterOneSecond) {
    FilterPackage();
    sim::DifxFailure exits0;
    exits0.exitCode = 0;
    store.FailNextRun(exits0);
    steps.PrepareFilterDriver(true);
    const Events events = Wait();
    EXPECT_EQ(Count(events, "ready"), 1u);
    EXPECT_EQ(store.Runs(), 2);
    EXPECT_EQ(Occurrences(console.out, "Retry Install driver!"), 1);
    // One extra second passes before the second attempt, on top of the 23000 ms of a successful
    // installation.
    EXPECT_EQ(clock.TickMs(), 1000u + 23000u);
    EXPECT_TRUE(store.PackageInstalled());
}

TEST_F(DriverStepsTest, AMissingPackageShowsMessage24AndNoInstallerRuns) {
    // A missing filter package is found without a worker thread: the call returns
    // kDriverPackageMissing, shows a warning box and only closes the dialog.
    EXPECT_EQ(steps.PrepareFilterDriver(true), app::kDriverPackageMissing);
    EXPECT_EQ(Wait(), (Events{"close"}));
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].text, app::MessageText(app::kEnglish, 24));
    EXPECT_EQ(ui.Shown()[0].flags, platform::kMbIconWarning | platform::kMbSystemModal);

    UseOs(6, true);  // the WinUSB package's folder is found missing by its thread
    steps.PrepareDrivers(false, true);
    // Found missing by its worker thread, the WinUSB package is reported with status 24, an error
    // icon and the end of the dialog, and no process runs.
    EXPECT_EQ(Wait(), Then(kAnimated, {"status 24", "end"}));
    ASSERT_EQ(ui.Shown().size(), 2u);
    EXPECT_EQ(ui.Shown()[1].flags, platform::kMbIconError | platform::kMbSystemModal);
    EXPECT_TRUE(processes.Runs().empty());
}

TEST_F(DriverStepsTest, AFailedRemovalShowsMessage13AndNoSuccess) {
    sim::DifxFailure exits0, hangs;
    exits0.exitCode = 0;
    hangs.hangs = true;
    FilterPackage();
    // Each round installs the driver again first; a failed removal, whether by exit code 0 or by a
    // hang, leaves the package installed.
    for (const sim::DifxFailure& failure : {exits0, hangs}) {
        steps.PrepareFilterDriver(true);
        Wait();
        store.FailNextRun(failure);
        steps.RemoveFilterDriverAfterUpdate();
        EXPECT_EQ(Wait(), Then(Then({"status 21", "status 22", "status 23"}, kAnimated),
                               {"status 5", "timer off", "bar hidden", "status 13", "end"}));
        EXPECT_TRUE(store.PackageInstalled());
        ASSERT_FALSE(ui.Shown().empty());
        EXPECT_EQ(ui.Shown().back().text, app::MessageText(app::kEnglish, 13));
        EXPECT_EQ(ui.Shown().back().flags, platform::kMbIconError | platform::kMbSystemModal);
    }
}

TEST_F(DriverStepsTest, Timer88CountsTheBarUpAndStartsAgainAbove100) {
    FilterPackage();
    store.Install();
    // With the driver already installed nothing starts, so the bar counter is still 0; the
    // recorded events are discarded.
    steps.PrepareFilterDriver(false);  // nothing to do: the counter starts at 0
    dialog.Take();
    // 103 ticks give 102 events: positions 1 to 100, nothing for the 101st tick, then 1 and 2 as
    // the counter starts again.
    for (int tick = 0; tick < 103; ++tick) steps.OnDriverTimer();
    Events expected;
    for (int position = 1; position <= 100; ++position) expected.push_back("bar " + std::to_string(position));
    expected.push_back("bar 1");
    expected.push_back("bar 2");
    EXPECT_EQ(dialog.Take(), expected) << "the 101st tick draws nothing";
}

}  // namespace
