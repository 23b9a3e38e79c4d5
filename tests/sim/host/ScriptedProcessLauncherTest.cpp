/*
 * Exercises the scripted process launcher, which answers command lines from registered scripts
 * instead of starting real programs. Scripts are matched without regard to case and may end in a
 * wildcard; the latest matching one answers, and its effect can read and change outside state at
 * launch. Launched programs run on the virtual clock installed through the fixture's scoped host:
 * waits advance it, hanging programs end only when terminated, and every launch is recorded with
 * its text, kind, rights and run state.
 */
#include "sim/host/ScriptedProcessLauncher.h"

#include <gtest/gtest.h>

#include "platform/Host.h"
#include "sim/host/VirtualClock.h"

namespace {

using platform::ProcessWait;
using sim::RunState;
using sim::ScriptedCommand;

class ScriptedProcessLauncherTest : public ::testing::Test {
protected:
    // The host points at the fixture's clock, so waits on launched processes advance virtual time.
    platform::Host MakeHost() {
        platform::Host host;
        host.clock = &clock;
        return host;
    }

    // Starts a captured process with `commandLine` and `keep` as the request fields; the launch
    // failure is dropped, and callers check the returned pointer.
    std::unique_ptr<platform::ICapturedProcess> Start(const std::string& commandLine, size_t keep = 100) {
        platform::LaunchFailure failure;
        return launcher.StartCaptured({"", commandLine, "", keep}, failure);
    }

    sim::VirtualClock clock;
    sim::ScriptedProcessLauncher launcher;
    // Declared last, so the clock and launcher already exist when the host is installed.
    platform::ScopedHost scope{MakeHost()};
};

TEST_F(ScriptedProcessLauncherTest, TheLatestMatchingScriptAnswers) {
    ScriptedCommand general;
    general.output = "general";
    ScriptedCommand specific;
    specific.output = "specific";
    // Both patterns differ in case from the command lines below and still match; for the exact
    // query the later, specific script wins over the earlier wildcard.
    launcher.Script("cmd.exe /c POWERCFG *", general);
    launcher.Script("CMD.EXE /C powercfg -GETACTIVESCHEME", specific);

    char buffer[16];
    size_t done = 0;
    auto a = Start("cmd.exe /c POWERCFG -GETACTIVESCHEME");
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->Read(buffer, sizeof buffer, done));
    EXPECT_EQ(std::string(buffer, done), "specific");
    auto b = Start("cmd.exe /c POWERCFG -SETACTIVE x");
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->Read(buffer, sizeof buffer, done));
    EXPECT_EQ(std::string(buffer, done), "general");

    platform::LaunchFailure failure;
    // The wildcard needs a space and more text after the name, so this bare command matches
    // nothing and fails with kFileNotFound.
    EXPECT_FALSE(launcher.StartCaptured({"", "cmd.exe /c POWERCFG", "", 10}, failure));  // no " " + rest
    EXPECT_EQ(failure.error, sim::ScriptedProcessLauncher::kFileNotFound);
    // Every attempt is recorded with its text as launched, in order, including the one that
    // failed.
    EXPECT_EQ(launcher.Texts(), (std::vector<std::string>{"cmd.exe /c POWERCFG -GETACTIVESCHEME",
                                                          "cmd.exe /c POWERCFG -SETACTIVE x", "cmd.exe /c POWERCFG"}));
}

TEST_F(ScriptedProcessLauncherTest, EffectsAnswerFromAndChangeVirtualState) {
    std::string scheme = "381b4222-f694-41f0-9685-ff5bb260df2e";
    ScriptedCommand query;
    // The effect runs at launch and fills the reply, so the output reflects the scheme as it is at
    // that moment.
    query.effect = [&](const sim::ProcessRun&, ScriptedCommand& reply) {
        reply.output = "Power Scheme GUID: " + scheme + "  (Balanced)";
    };
    ScriptedCommand set;
    set.effect = [&](const sim::ProcessRun& run, ScriptedCommand&) {
        // Keeps the last space-separated word of the arguments, "1234" for "/c POWERCFG -SETACTIVE
        // 1234".
        scheme = run.arguments.substr(run.arguments.rfind(' ') + 1);
    };
    launcher.Script("cmd.exe /c POWERCFG -GETACTIVESCHEME", query);
    launcher.Script("cmd.exe /c POWERCFG -SETACTIVE *", set);

    // File and parameters are given separately and matched as one command line, "cmd.exe /c
    // POWERCFG -SETACTIVE 1234".
    platform::ShellLaunch launch = launcher.ShellOpen({"cmd.exe", "/c POWERCFG -SETACTIVE 1234", ""});
    ASSERT_TRUE(launch.launched && launch.process);
    EXPECT_EQ(scheme, "1234");
    auto process = Start("cmd.exe /c POWERCFG -GETACTIVESCHEME");
    ASSERT_TRUE(process);
    char buffer[64];
    size_t done = 0;
    ASSERT_TRUE(process->Read(buffer, sizeof buffer, done));
    EXPECT_EQ(std::string(buffer, done), "Power Scheme GUID: 1234  (Balanced)");
}

TEST_F(ScriptedProcessLauncherTest, ProgramsRunInVirtualTime) {
    ScriptedCommand slow;
    slow.runMs = 2500;
    slow.exitCode = 9;
    launcher.Script("slow", slow);
    auto process = Start("slow");
    ASSERT_TRUE(process);
    // Waiting 1000 ms on a 2500 ms program times out and moves the clock by the full wait.
    EXPECT_EQ(process->Wait(1000, false), ProcessWait::TimedOut);
    EXPECT_EQ(clock.TickMs(), 1000u);
    uint32_t code = 0;
    ASSERT_TRUE(process->ExitCode(code));
    EXPECT_EQ(code, platform::kStillActive);
    // The sleep brings the clock to 2000, so the unbounded wait advances only the remaining 500
    // ms.
    clock.Sleep(1000);  // time passing elsewhere counts too
    EXPECT_EQ(process->Wait(platform::kInfinite, false), ProcessWait::Ended);
    EXPECT_EQ(clock.TickMs(), 2500u);
    ASSERT_TRUE(process->ExitCode(code));
    EXPECT_EQ(code, 9u);
    // State takes a run's index in launch order; 0 is this program.
    EXPECT_EQ(launcher.State(0), RunState::Ended);
}

TEST_F(ScriptedProcessLauncherTest, HangingProgramsRunUntilTerminated) {
    ScriptedCommand hang;
    hang.hangs = true;
    launcher.Script("hang", hang);
    auto process = Start("hang");
    ASSERT_TRUE(process);
    EXPECT_EQ(process->Wait(60000, false), ProcessWait::TimedOut);
    // An unbounded wait on a program that can never end returns Failed instead of blocking, and
    // the clock stays at 60000.
    EXPECT_EQ(process->Wait(platform::kInfinite, false), ProcessWait::Failed);  // could never end
    EXPECT_EQ(launcher.State(0), RunState::Running);
    // Termination ends the run with kTerminatedExitCode; the next wait returns at once without
    // moving the clock.
    EXPECT_TRUE(process->Terminate());
    EXPECT_EQ(launcher.State(0), RunState::Terminated);
    EXPECT_EQ(process->Wait(1000, false), ProcessWait::Ended);
    uint32_t code = 0;
    ASSERT_TRUE(process->ExitCode(code));
    EXPECT_EQ(code, sim::ScriptedProcessLauncher::kTerminatedExitCode);
    EXPECT_EQ(clock.TickMs(), 60000u);
}

TEST_F(ScriptedProcessLauncherTest, ShellWaitsReportInputUntilDispatched) {
    ScriptedCommand hang;
    hang.hangs = true;
    launcher.Script("tool.exe*", hang);
    platform::ShellLaunch launch = launcher.ShellOpen({"tool.exe", "", ""});
    ASSERT_TRUE(launch.process);
    // One queued input is reported only to waits that watch input, and keeps being reported until
    // it is dispatched.
    launcher.PostInput(1);
    EXPECT_EQ(launch.process->Wait(1000, false), ProcessWait::TimedOut);  // not watching input
    EXPECT_EQ(launch.process->Wait(1000, true), ProcessWait::Input);
    EXPECT_EQ(launch.process->Wait(1000, true), ProcessWait::Input);
    launcher.DispatchInput();
    // The second dispatch finds the queue empty, so the dispatched count stays at one.
    launcher.DispatchInput();  // nothing left
    EXPECT_EQ(launcher.DispatchedInput(), 1u);
    EXPECT_EQ(launch.process->Wait(1000, true), ProcessWait::TimedOut);
}

// Each launch records the rights it asked for: a program started as the signed-in user with
// those, every other launch with the tool's own. A refused user start is recorded and starts
// nothing.
TEST_F(ScriptedProcessLauncherTest, LaunchesRecordTheRightsTheyAskedForAndARefusedUserStartRunsNothing) {
    ScriptedCommand hang;
    hang.hangs = true;
    launcher.Script("C:\\Apps\\Tool.exe", hang);
    launcher.Script("tool.exe*", hang);
    platform::LaunchFailure failure;
    ASSERT_TRUE(launcher.StartAsSignedInUser("C:\\Apps\\Tool.exe", "C:\\Apps\\", failure));
    EXPECT_EQ(failure.step, platform::LaunchStep::None);
    ASSERT_TRUE(launcher.ShellOpen({"tool.exe", "", ""}).process);

    // Further user starts are refused at the Token step with this error, which the failure
    // reports.
    launcher.RefuseUserStarts({platform::LaunchStep::Token, 1314});
    EXPECT_FALSE(launcher.StartAsSignedInUser("C:\\Apps\\Tool.exe", "C:\\Apps\\", failure));
    EXPECT_EQ(failure.step, platform::LaunchStep::Token);
    EXPECT_EQ(failure.error, 1314u);

    // The refused start is still recorded as a run, but its state stays NotStarted.
    const std::vector<sim::ProcessRun> runs = launcher.Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].kind, sim::RunKind::Program);
    EXPECT_EQ(runs[0].rights, sim::RunRights::SignedInUser);
    EXPECT_EQ(runs[0].directory, "C:\\Apps\\");
    EXPECT_EQ(runs[1].rights, sim::RunRights::Own);
    EXPECT_EQ(runs[2].rights, sim::RunRights::SignedInUser);
    EXPECT_EQ(launcher.State(0), RunState::Running);
    EXPECT_EQ(launcher.State(2), RunState::NotStarted);
}

}  // namespace
