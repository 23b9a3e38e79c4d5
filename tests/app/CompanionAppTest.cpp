/*
 * Tests the companion-app handling on a virtual host. It covers finding a running companion by its
 * file name, asking the user, and terminating every instance with exit code 9 after the first
 * one's path is saved under the current user's key. It then covers restoring that exact program as
 * the signed-in user and waiting for its window. The registry, process list, process starter,
 * message boxes, clock and console all come from the fixture and are virtual. RestoreCompanionApp
 * starts nothing unless CloseCompanionApp terminated a companion earlier in the same run.
 */
#include "app/CompanionApp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/MessageTables.h"
#include "VirtualHostFixture.h"

namespace {

constexpr const char* kPathA = "C:\\Program Files\\Pellarix\\PxApp.exe";
constexpr const char* kPathB = "C:\\Tools\\PxApp.exe";
constexpr const char* kNotRestored = "The Dorravex app cannot be restored, please start it manually.\n";

class CompanionAppTest : public app_testing::VirtualHostTest {
protected:
    // The companion state is reset first so that no path from an earlier test is used. The key is
    // created because saving needs it, and both program files are written because a restore only
    // starts an existing file.
    CompanionAppTest() {
        app::ResetCompanionStateForTest();
        registry.AddKey(platform::kCurrentUser, app::kCompanionKey);
        WriteOnDriveC(kPathA, "MZ");
        WriteOnDriveC(kPathB, "MZ");
    }
    ~CompanionAppTest() override { app::ResetCompanionStateForTest(); }

    // opens = false makes the process impossible to open, ends = false makes its termination fail,
    // and the window class gives it a companion window.
    uint32_t Run(const std::string& path, bool opens = true, bool ends = true) {
        sim::VirtualProcessSpec spec;
        spec.modulePath = path;
        spec.opens = opens;
        spec.ends = ends;
        spec.windowClass = app::kCompanionWindowClass;
        return running.Start(spec);
    }
    std::optional<std::vector<uint8_t>> Saved() const {
        return registry.ValueBytes(platform::kCurrentUser, app::kCompanionKey, app::kCompanionValue);
    }
    // This builds registry string bytes including the terminating zero, which is the form saved
    // values are compared in.
    static std::vector<uint8_t> Text(const std::string& text) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        return bytes;
    }
    // The companion at kPathA closed by this run: asked, answered YES, terminated, path saved.
    void CloseCompanionAtA(std::optional<int> windowAtCheck) {
        Run(kPathA);
        ui.Answer(platform::kIdYes);
        bool closed = false;
        ASSERT_TRUE(app::CloseCompanionApp(app::kEnglish, closed));
        ASSERT_TRUE(closed);
        sim::VirtualProcessSpec program;
        program.modulePath = kPathA;
        program.windowClass = app::kCompanionWindowClass;
        program.windowAtCheck = windowAtCheck;
        running.ProvideProgram(processes, program);
    }
    // Counts only Program runs, that is, starts of a saved path, to tell whether restore launched
    // anything.
    size_t Starts() const {
        size_t count = 0;
        for (const sim::ProcessRun& run : processes.Runs()) count += run.kind == sim::RunKind::Program ? 1 : 0;
        return count;
    }
};

TEST_F(CompanionAppTest, TheFirstProcessInSnapshotOrderWithAKnownNameIsTheCompanion) {
    struct Case {
        std::vector<std::string> names;  // the running processes' files, in snapshot order
        const char* found;               // null: none
    };
    // The first known name in snapshot order wins even when a later process also has a known name.
    // Names that differ from a known one only in letter case or by a space do not match, and an
    // empty snapshot finds nothing.
    const Case cases[] = {
        {{"explorer.exe", "PxApp_Zq.exe", "TALVE Q.exe"}, "PxApp_Zq.exe"},
        {{"TALVE Q.exe", "PxApp.exe"}, "TALVE Q.exe"},
        {{"PXAPP.EXE", "pxapp.exe", "PxApp.EXE", "TALVE Q .exe"}, nullptr},
        {{"svchost.exe", "My Orvalith Tool.exe"}, "My Orvalith Tool.exe"},
        {{"orvalith.exe"}, nullptr},
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.empty() ? std::string("none") : c.names.front());
        // Each case gets a fresh process list under its own scoped host, so processes started in
        // earlier cases stay out of its snapshot.
        sim::VirtualProcesses fresh;
        platform::Host host = MakeHost();
        host.runningProcesses = &fresh;
        platform::ScopedHost local(host);
        for (const std::string& name : c.names) {
            sim::VirtualProcessSpec spec;
            spec.modulePath = "C:\\Apps\\" + name;
            fresh.Start(spec);
        }
        std::string name = "unchanged";
        EXPECT_EQ(app::FindCompanionProcess(name), c.found != nullptr);
        if (c.found) {
            EXPECT_EQ(name, c.found);
            // CompanionPath holds the full module path, not just the file name.
            EXPECT_EQ(app::CompanionPath(), std::string("C:\\Apps\\") + c.found);
        }
    }
}

TEST_F(CompanionAppTest, NoCompanionNoQuestion) {
    Run("C:\\Windows\\notepad.exe");
    bool closed = false;
    EXPECT_TRUE(app::CloseCompanionApp(app::kEnglish, closed));
    EXPECT_FALSE(closed);
    EXPECT_TRUE(ui.Shown().empty());
}

TEST_F(CompanionAppTest, YesEndsEveryInstanceWithCode9AfterThePathOfTheFirstWasSaved) {
    const uint32_t first = Run(kPathA);
    const uint32_t other = Run("C:\\Windows\\explorer.exe");
    const uint32_t second = Run(kPathB);
    std::vector<std::optional<std::vector<uint8_t>>> savedAtEachEnd;
    // Recording the saved value at each termination proves that the path was written before even
    // the first instance ended.
    running.OnTerminate([&](uint32_t) { savedAtEachEnd.push_back(Saved()); });
    ui.Answer(platform::kIdYes);
    bool closed = false;
    EXPECT_TRUE(app::CloseCompanionApp(app::kEnglish, closed));
    EXPECT_TRUE(closed);

    ASSERT_EQ(ui.Shown().size(), 1u);
    // The question is text 64 of the English table, shown with an empty caption and with the
    // yes/no, question-icon and system-modal flags.
    EXPECT_EQ(ui.Shown()[0].text, app::MessageText(app::kEnglish, 64));
    EXPECT_EQ(ui.Shown()[0].caption, "");
    EXPECT_EQ(ui.Shown()[0].flags, platform::kMbYesNo | platform::kMbIconQuestion | platform::kMbSystemModal);
    // Every companion instance ends with code 9, while the unrelated explorer process keeps
    // running.
    EXPECT_EQ(running.ExitCode(first), 9u);
    EXPECT_EQ(running.ExitCode(second), 9u);
    EXPECT_TRUE(running.Running(other));
    ASSERT_EQ(savedAtEachEnd.size(), 2u);
    for (const auto& saved : savedAtEachEnd) EXPECT_EQ(saved, Text(kPathA)) << "saved before any end";
    // Only the first instance's path, kPathA, is kept, even though the instance at kPathB also
    // ended.
    EXPECT_EQ(app::TerminatedCompanionPath(), kPathA);
    ASSERT_FALSE(running.Broadcasts().empty());
    // A broadcast naming the Environment area, with a 100 ms timeout, follows the save.
    EXPECT_EQ(running.Broadcasts()[0].area, "Environment");
    EXPECT_EQ(running.Broadcasts()[0].timeoutMs, 100u);
}

TEST_F(CompanionAppTest, NoOrAFailedTerminationEndsThePress) {
    const uint32_t companion = Run(kPathA);
    ui.Answer(platform::kIdNo);
    bool closed = false;
    EXPECT_FALSE(app::CloseCompanionApp(app::kEnglish, closed));
    EXPECT_FALSE(closed);
    EXPECT_TRUE(running.Running(companion)) << "NO leaves it running";
    EXPECT_FALSE(Saved()) << "nothing saved";

    // This instance cannot be ended, so the call returns false. closed is still true because the
    // companion left running by the first half was terminated before the failure, so a caller
    // still restores it.
    const uint32_t stubborn = Run(kPathB, true, false);
    ui.Answer(platform::kIdYes);
    EXPECT_FALSE(app::CloseCompanionApp(app::kEnglish, closed));
    EXPECT_TRUE(closed) << "the first instance was terminated: it is restored at the end";
    EXPECT_FALSE(running.Running(companion));
    EXPECT_TRUE(running.Running(stubborn));
}

TEST_F(CompanionAppTest, AProcessThatCannotBeOpenedIsPassedOverAndDoesNotCountAsClosed) {
    // A process that cannot be opened yields no path and is not terminated. Since nothing failed,
    // the call still returns true.
    const uint32_t closedOff = Run(kPathA, false);
    ui.Answer(platform::kIdYes);
    bool closed = false;
    EXPECT_TRUE(app::CloseCompanionApp(app::kEnglish, closed)) << "nothing failed";
    EXPECT_FALSE(closed);
    EXPECT_TRUE(running.Running(closedOff));
    EXPECT_EQ(app::CompanionPath(), "") << "no path read from it";
    EXPECT_EQ(app::TerminatedCompanionPath(), "");
}

TEST_F(CompanionAppTest, WithoutItsKeyNothingIsSavedButTheCompanionStillEnds) {
    // Without the key the save is skipped but the termination goes ahead. With nothing saved,
    // restore then returns kOk without starting anything or broadcasting.
    registry.RemoveKey(platform::kCurrentUser, app::kCompanionKey);
    const uint32_t companion = Run(kPathA);
    ui.Answer(platform::kIdYes);
    bool closed = false;
    EXPECT_TRUE(app::CloseCompanionApp(app::kEnglish, closed));
    EXPECT_TRUE(closed);
    EXPECT_EQ(running.ExitCode(companion), 9u);
    EXPECT_FALSE(registry.KeyExists(platform::kCurrentUser, app::kCompanionKey)) << "never created";
    EXPECT_EQ(app::RestoreCompanionApp(), kvi::kOk);
    EXPECT_EQ(Starts(), 0u);
    EXPECT_TRUE(running.Broadcasts().empty());
}

TEST_F(CompanionAppTest, RestoreStartsTheTerminatedProgramAndWaitsForItsWindow) {
    struct Case {
        const char* name;
        std::optional<int> windowAtCheck;
        kvi::Result result;
        uint64_t waitedMs;
        bool logged;
    };
    // Worked timing: window checks come 500 ms apart, so check n is reached after (n − 1) × 500
    // ms, which is 0, 1000 and 2500 for checks 1, 3 and 6. With no window by the sixth check, 3000
    // ms pass in all and restore returns kCompanionNotStarted and logs kNotRestored, even though
    // the program was started.
    const Case cases[] = {
        {"window at the first check", 1, kvi::kOk, 0, false},
        {"window at the third check", 3, kvi::kOk, 1000, false},
        {"window at the sixth check", 6, kvi::kOk, 2500, false},
        {"window only at the seventh", 7, kvi::kCompanionNotStarted, 3000, true},
        {"window never", std::nullopt, kvi::kCompanionNotStarted, 3000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::ResetCompanionStateForTest();
        CloseCompanionAtA(c.windowAtCheck);
        // The console is cleared so that only restore's output is searched for kNotRestored.
        console.out.clear();
        const uint64_t start = clock.TickMs();
        EXPECT_EQ(app::RestoreCompanionApp(), c.result);
        EXPECT_EQ(clock.TickMs() - start, c.waitedMs);
        ASSERT_FALSE(processes.Runs().empty());
        const sim::ProcessRun run = processes.Runs().back();
        EXPECT_EQ(run.kind, sim::RunKind::Program);
        EXPECT_EQ(run.rights, sim::RunRights::SignedInUser) << "never with the tool's own rights";
        EXPECT_EQ(run.program, kPathA);
        // The working directory is the program's own folder, including the trailing backslash.
        EXPECT_EQ(run.directory, "C:\\Program Files\\Pellarix\\") << "in its own folder";
        EXPECT_FALSE(Saved()) << "the value is used up";
        EXPECT_EQ(console.out.find(kNotRestored) != std::string::npos, c.logged);
        EXPECT_EQ(running.RunningFrom(kPathA).size(), 1u);
        // The started instance is ended so that RunningFrom in the next case counts only that
        // case's start.
        for (uint32_t id : running.RunningFrom(kPathA)) running.Terminate(id, 0);
    }
}

// When the signed-in user's rights cannot be had, the companion is not started at all (never with
// the tool's own rights instead), and the log says which step failed.
TEST_F(CompanionAppTest, ACompanionThatCannotBeStartedAsTheSignedInUserIsNotStartedAndTheLogSaysWhy) {
    struct Case {
        platform::LaunchFailure failure;
        const char* logged;
    };
    // Each failing launch step is logged with its own wording and its error code.
    const Case cases[] = {
        {{platform::LaunchStep::ShellWindow, 0}, ": no desktop shell runs (error 0).\n"},
        {{platform::LaunchStep::ShellProcess, 5}, ": the desktop shell's process cannot be opened (error 5).\n"},
        {{platform::LaunchStep::Token, 1314}, ": the desktop shell's token cannot be taken (error 1314).\n"},
        {{platform::LaunchStep::Process, 740}, ": the program cannot be started (error 740).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        app::ResetCompanionStateForTest();
        CloseCompanionAtA(1);
        // The refusal is set only after the close, so the restore's start is the only one that
        // fails.
        processes.RefuseUserStarts(c.failure);
        console.out.clear();
        const uint64_t start = clock.TickMs();
        EXPECT_EQ(app::RestoreCompanionApp(), kvi::kCompanionNotStarted);
        // The clock does not move, because a start that fails is not followed by any waiting for a
        // window.
        EXPECT_EQ(clock.TickMs(), start) << "no wait for a window";
        EXPECT_TRUE(running.RunningFrom(kPathA).empty()) << "nothing started";
        for (const sim::ProcessRun& run : processes.Runs()) {
            EXPECT_EQ(run.rights, sim::RunRights::SignedInUser) << "no start with the tool's own rights";
        }
        EXPECT_FALSE(Saved()) << "the value is used up";
        const std::string why = std::string("Cannot start ") + kPathA + " as the signed-in user" + c.logged;
        const size_t whyAt = console.out.find(why);
        EXPECT_NE(whyAt, std::string::npos) << console.out;
        // kNotRestored must appear after the reason, so the search starts from where the reason
        // was found.
        EXPECT_NE(console.out.find(kNotRestored, whyAt == std::string::npos ? 0 : whyAt), std::string::npos);
    }
}

TEST_F(CompanionAppTest, ACompanionRunningAgainIsNotStartedAndItsValueKept) {
    CloseCompanionAtA(1);
    // With another companion running with its window, restore starts nothing and keeps the saved
    // value for a later run.
    Run(kPathB);  // a companion runs again, with its window
    EXPECT_EQ(app::RestoreCompanionApp(), kvi::kCompanionNotStarted);
    EXPECT_EQ(Starts(), 0u);
    EXPECT_EQ(Saved(), Text(kPathA));
}

// Only the very path this run took from the companion it terminated is started again, and only
// while it names an existing program file.
TEST_F(CompanionAppTest, AValueThatIsNotTheTerminatedProgramStartsNothing) {
    // Worked length: 3 + 252 + 4 = 259 characters, which is 260 bytes with the zero. The extra "x"
    // in one case makes 261 bytes, one over the limit.
    const std::string longPath = "C:\\" + std::string(252, 'p') + ".exe";  // 260 bytes with the zero
    std::vector<uint8_t> unterminated = Text(kPathA);
    unterminated.pop_back();
    std::vector<uint8_t> zeroInside = Text(kPathA);
    zeroInside.insert(zeroInside.begin() + 3, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> value;
        bool removeProgramFile;
    };
    const Case cases[] = {
        {"changed meanwhile", Text(kPathB), false},
        {"no terminating zero", unterminated, false},
        {"a zero inside", zeroInside, false},
        {"longer than 260 bytes", Text(longPath + "x"), false},
        {"260 bytes without a zero", std::vector<uint8_t>(260, 'p'), false},
        {"no program file any more", Text(kPathA), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::ResetCompanionStateForTest();
        WriteOnDriveC(kPathA, "MZ");
        CloseCompanionAtA(1);
        // The value is overwritten after the close, so what is saved is no longer exactly what
        // this run terminated, or it is malformed.
        registry.PutValue(platform::kCurrentUser, app::kCompanionKey, app::kCompanionValue, platform::kRegSz, c.value);
        // Removing the file leaves a value that is correct but names no existing program.
        if (c.removeProgramFile) folder.Remove("drives/c/Program Files/Pellarix/PxApp.exe");
        console.out.clear();
        const size_t startsBefore = Starts();
        EXPECT_EQ(app::RestoreCompanionApp(), kvi::kCompanionNotStarted);
        EXPECT_EQ(Starts(), startsBefore);
        EXPECT_NE(console.out.find(kNotRestored), std::string::npos);
    }
}

TEST_F(CompanionAppTest, WithoutACompanionTerminatedOrAValueNothingIsStarted) {
    // With no value saved the result is kOk. A value whose program was not terminated in this run
    // gives kCompanionNotStarted and starts nothing.
    EXPECT_EQ(app::RestoreCompanionApp(), kvi::kOk) << "no value saved";
    registry.PutValue(platform::kCurrentUser, app::kCompanionKey, app::kCompanionValue, platform::kRegSz,
                      Text(kPathA));
    EXPECT_EQ(app::RestoreCompanionApp(), kvi::kCompanionNotStarted) << "a value of an earlier run";
    EXPECT_EQ(Starts(), 0u);
}

TEST_F(CompanionAppTest, TheRegistryOperationsSaveLoadAndDeleteTheValue) {
    Run(kPathA);
    std::string name;
    ASSERT_TRUE(app::FindCompanionProcess(name));
    EXPECT_TRUE(app::CompanionPathRegistry(app::kCompanionSave));
    EXPECT_EQ(Saved(), Text(kPathA));
    registry.PutValue(platform::kCurrentUser, app::kCompanionKey, app::kCompanionValue, platform::kRegSz,
                      Text(kPathB));
    EXPECT_TRUE(app::CompanionPathRegistry(app::kCompanionLoad));
    EXPECT_EQ(app::CompanionPath(), kPathB);
    registry.PutValue(platform::kCurrentUser, app::kCompanionKey, app::kCompanionValue, platform::kRegSz,
                      std::vector<uint8_t>(261, 'p'));
    EXPECT_FALSE(app::CompanionPathRegistry(app::kCompanionLoad)) << "does not fit 260 bytes";
    EXPECT_EQ(app::CompanionPath(), kPathB);
    EXPECT_TRUE(app::CompanionPathRegistry(app::kCompanionDelete));
    EXPECT_FALSE(Saved());
    // Deleting a value that is already gone fails.
    EXPECT_FALSE(app::CompanionPathRegistry(app::kCompanionDelete));
    // The three broadcasts come from the save, the successful load and the first delete. The
    // failed load and the failed delete send none.
    EXPECT_EQ(running.Broadcasts().size(), 3u) << "one per success";
    // Every registry handle opened along the way has been closed again.
    EXPECT_EQ(registry.OpenHandles(), 0u);
}

}  // namespace
