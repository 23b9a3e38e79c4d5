/*
 * Tests the process runners against a scripted launcher and a virtual clock, and then against the
 * real Linux host. Commands are matched to scripted replies by their text, where a trailing or
 * surrounding "*" matches any text, and a reply can print output, exit with a code after a set
 * number of virtual milliseconds, hang, or fail to launch. Each test checks the result code, the
 * exit code or byte count written back, the virtual time spent waiting, the dots written to the
 * console, and whether the program ended, was terminated or was left running. The real-host tests
 * check that a large output does not block the runner, that a timed-out child is killed, and that
 * the working directory is used.
 */
#include "core/ProcessRunners.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "core/Log.h"
#include "core/ProcessInvoke.h"
#include "core/ResultCodes.h"
#include "platform/Console.h"
#include "platform/Host.h"
#include "sim/host/ScriptedProcessLauncher.h"
#include "sim/host/VirtualClock.h"

namespace {

using sim::RunState;
using sim::ScriptedCommand;

// Gathers everything written to the console under a mutex, so Text can be read safely while a
// runner writes to it. Error output is dropped.
class CapturedConsole : public platform::IConsole {
public:
    void Write(std::string_view text) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_text += text;
    }
    void WriteError(std::string_view) override {}
    void Flush() override {}
    std::string Text() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_text;
    }

private:
    std::mutex m_lock;
    std::string m_text;
};

// Makes a reply that prints the output and exits with exitCode once runMs of virtual time has
// passed.
ScriptedCommand Prints(std::string output, uint32_t exitCode = 0, uint32_t runMs = 0) {
    ScriptedCommand c;
    c.output = std::move(output);
    c.exitCode = exitCode;
    c.runMs = runMs;
    return c;
}

// Makes a reply whose program prints the output and then never ends.
ScriptedCommand Hangs(std::string output = {}) {
    ScriptedCommand c;
    c.output = std::move(output);
    c.hangs = true;
    return c;
}

class ProcessRunnersTest : public ::testing::Test {
protected:
    // The log is reset before and after each test so that log state never carries over from one
    // test to the next.
    void SetUp() override { LogResetForTest(); }
    void TearDown() override { LogResetForTest(); }

    platform::Host MakeHost() {
        platform::Host host;
        host.clock = &clock;
        host.processes = &launcher;
        host.console = &console;
        return host;
    }

    sim::VirtualClock clock;
    sim::ScriptedProcessLauncher launcher;
    CapturedConsole console;
    // Declared last so the clock, launcher and console exist before MakeHost takes their
    // addresses.
    platform::ScopedHost scope{MakeHost()};
};

// ---- RunAndCaptureOutput ----

TEST_F(ProcessRunnersTest, CaptureReturnsTheFirstHundredBytesWithoutATerminator) {
    const std::string output(150, 'o');
    launcher.Script("cmd.exe /c POWERCFG -GETACTIVESCHEME", Prints(output, 0, 2500));
    char buffer[200];
    std::memset(buffer, '#', sizeof buffer);
    // The buffer holds 200 bytes, yet only 100 are taken from the 150 printed, so the capture has
    // a cap of its own below the buffer size.
    EXPECT_EQ(RunAndCaptureOutput("cmd.exe /c POWERCFG -GETACTIVESCHEME", buffer, sizeof buffer), 100);
    EXPECT_EQ(std::string(buffer, 100), output.substr(0, 100));
    // No terminating zero is written after the captured bytes.
    EXPECT_EQ(buffer[100], '#');
    EXPECT_EQ(clock.TickMs(), 2500u);  // waited until the command ended
    EXPECT_EQ(launcher.State(0), RunState::Ended);
}

TEST_F(ProcessRunnersTest, CaptureNeverWritesBeyondTheCallersBuffer) {
    // A bare "*" matches any command text.
    launcher.Script("*", Prints("0123456789abcdef"));
    char buffer[8 + 4];
    std::memset(buffer, '#', sizeof buffer);
    // The size passed in caps the copy, so the 4 bytes past the stated 8 keep their fill.
    EXPECT_EQ(RunAndCaptureOutput("anything", buffer, 8), 8);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "01234567####");
    // A null buffer is refused with kFail, even with a nonzero size.
    EXPECT_EQ(RunAndCaptureOutput("anything", nullptr, 100), kvi::kFail);
}

TEST_F(ProcessRunnersTest, CaptureOfAnUnknownCommandFailsToCreateTheProcess) {
    char buffer[100];
    // A command with no scripted reply cannot be created: it is recorded but never started.
    EXPECT_EQ(RunAndCaptureOutput("cmd.exe /c nothing", buffer, sizeof buffer), kvi::kProcessCreateFailed);
    ASSERT_EQ(launcher.Texts(), std::vector<std::string>{"cmd.exe /c nothing"});
    EXPECT_EQ(launcher.State(0), RunState::NotStarted);
}

TEST_F(ProcessRunnersTest, CaptureOfACommandThatNeverEndsGivesUpAfterItsLongWait) {
    launcher.Script("cmd.exe /c pause", Hangs("Press any key"));
    char buffer[100];
    EXPECT_EQ(RunAndCaptureOutput("cmd.exe /c pause", buffer, sizeof buffer), kvi::kProcessWaitFailed);
    // The capture waits the full kWaitForeverSeconds, then terminates the program and reports a
    // wait failure.
    EXPECT_EQ(clock.TickMs(), uint64_t{kWaitForeverSeconds} * 1000);
    EXPECT_EQ(launcher.State(0), RunState::Terminated);
}

// ---- ShellRunAndWait ----

TEST_F(ProcessRunnersTest, ShellRunReturnsTheExitCodeAfterWaitingInSeconds) {
    launcher.Script("cmd.exe /c POWERCFG -SETACTIVE *", Prints("", 3, 2500));
    int code = -1;
    EXPECT_EQ(ShellRunAndWait("cmd.exe", "/c POWERCFG -SETACTIVE 381b4222", "", 10, &code), kvi::kOk);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(clock.TickMs(), 2500u);
    // 2500 ms contains two whole seconds, so two dots are written; the extra half second adds
    // none.
    EXPECT_EQ(console.Text(), "..");  // one dot for each whole second waited
    const auto runs = launcher.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].kind, sim::RunKind::Shell);
    EXPECT_EQ(runs[0].program, "cmd.exe");
    EXPECT_EQ(runs[0].arguments, "/c POWERCFG -SETACTIVE 381b4222");
}

TEST_F(ProcessRunnersTest, ShellRunWithTimeoutZeroReturnsAtOnceAndLeavesTheProgramRunning) {
    launcher.Script("Companion.exe", Hangs());
    int code = -1;
    EXPECT_EQ(ShellRunAndWait("Companion.exe", "", "C:\\Apps", 0, &code), kvi::kOk);
    // With a zero timeout no wait happens, and the exit code read at once is kStillActive.
    EXPECT_EQ(code, static_cast<int>(platform::kStillActive));
    EXPECT_EQ(clock.TickMs(), 0u);
    EXPECT_EQ(launcher.State(0), RunState::Running);
    EXPECT_EQ(launcher.Runs()[0].directory, "C:\\Apps");
}

TEST_F(ProcessRunnersTest, ShellRunTimesOutAndTheProgramKeepsRunning) {
    launcher.Script("DIFxCmd.exe /i *", Hangs());
    int code = -1;
    // Unlike a capture, a shell run that times out leaves the program running after all three
    // seconds have passed.
    EXPECT_EQ(ShellRunAndWait("DIFxCmd.exe", "/i kvusbflt.inf", "", 3, &code), kvi::kTimeout);
    EXPECT_EQ(clock.TickMs(), 3000u);
    EXPECT_EQ(console.Text(), "...");
    EXPECT_EQ(launcher.State(0), RunState::Running);
}

TEST_F(ProcessRunnersTest, ShellRunLaunchFailures) {
    int code = 0;
    EXPECT_EQ(ShellRunAndWait("Missing.exe", "", "", 5, &code), kvi::kShellLaunchFailed);
    // The launch error is passed back through the code pointer.
    EXPECT_EQ(code, 2);

    ScriptedCommand refused;
    // A reply with instance set to 5 is treated as a refused launch, and that value comes back as
    // the code.
    refused.instance = 5;
    launcher.Script("Refused.exe", refused);
    EXPECT_EQ(ShellRunAndWait("Refused.exe", "", "", 5, &code), kvi::kShellInstanceFailed);
    EXPECT_EQ(code, 5);

    ScriptedCommand reused;
    // The launch succeeds without giving a new process, so there is nothing to wait for and no
    // time passes.
    reused.newProcess = false;
    launcher.Script("Reused.exe", reused);
    code = 0;
    EXPECT_EQ(ShellRunAndWait("Reused.exe", "", "", 5, &code), kvi::kOk);
    EXPECT_EQ(code, kNoExitCode) << "no exit code of a process never seen: no stale success";
    // The code pointer can be left out when the caller does not want it.
    EXPECT_EQ(ShellRunAndWait("Reused.exe", "", "", 5), kvi::kOk);  // no output code wanted
    EXPECT_EQ(clock.TickMs(), 0u);
}

TEST_F(ProcessRunnersTest, ShellRunDispatchesInputWithoutCountingIt) {
    launcher.Script("DIFxCmd.exe*", Prints("", 0, 1500));
    // Three pending input events are handled during the wait; the clock shows only the command's
    // own 1500 ms.
    launcher.PostInput(3);
    int code = -1;
    EXPECT_EQ(ShellRunAndWait("DIFxCmd.exe", "/u kvusbflt.inf", "", 2, &code), kvi::kOk);
    EXPECT_EQ(launcher.DispatchedInput(), 3u);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(clock.TickMs(), 1500u);
}

// ---- ShellRunWithRetry ----

TEST_F(ProcessRunnersTest, RetryOfAMissingProgramMakesFiveAttemptsInTwoSeconds) {
    uint32_t exitCode = 1234;
    // No reply is scripted, so every one of the five launches fails, with 500 ms between tries and
    // none after the last.
    EXPECT_FALSE(ShellRunWithRetry("DIFxCmd.exe", "/i winusb.inf", "C:\\Driver", exitCode));
    EXPECT_EQ(launcher.Runs().size(), 5u);
    EXPECT_EQ(clock.TickMs(), 2000u);  // four pauses of 500 ms
    // On failure the exit code passed in is left unchanged.
    EXPECT_EQ(exitCode, 1234u);
}

TEST_F(ProcessRunnersTest, RetryStopsAtTheFirstAttemptThatRuns) {
    int launches = 0;
    ScriptedCommand flaky = Prints("", 7, 800);
    // The first two launches fail with a launch error, so only the third runs: 2 pauses of 500 ms
    // plus its 800 ms run.
    flaky.effect = [&](const sim::ProcessRun&, ScriptedCommand& reply) {
        if (++launches < 3) reply.launchError = 1223;
    };
    launcher.Script("DIFxCmd.exe /i winusb.inf", flaky);
    uint32_t exitCode = 0;
    EXPECT_TRUE(ShellRunWithRetry("DIFxCmd.exe", "/i winusb.inf", "", exitCode));
    EXPECT_EQ(exitCode, 7u);
    EXPECT_EQ(launches, 3);
    EXPECT_EQ(clock.TickMs(), 2 * 500u + 800u);
}

TEST_F(ProcessRunnersTest, RetryOfAProgramStillRunningAfterThirtySecondsGivesStillActive) {
    launcher.Script("Slow.exe", Hangs());
    uint32_t exitCode = 0;
    // A launch that works is not retried even if the program never ends; after 30 s the call
    // succeeds and reports kStillActive.
    EXPECT_TRUE(ShellRunWithRetry("Slow.exe", "", "", exitCode));
    EXPECT_EQ(exitCode, platform::kStillActive);
    EXPECT_EQ(clock.TickMs(), 30000u);
    EXPECT_EQ(launcher.Runs().size(), 1u);
}

// ---- kvi::ProcessInvoke ----

TEST_F(ProcessRunnersTest, InvokeCaptureUsesApplicationCommandLineAndDirectory) {
    launcher.Script("C:\\Tools\\query.exe query.exe -v", Prints("version 3\r\n", 0, 400));
    // The fields are application, command line, directory, the code written back, and the timeout
    // in seconds. The script key is the application and the command line joined by a space.
    ProcessInvokeParam request{"C:\\Tools\\query.exe", "query.exe -v", "C:\\Tools", -1, 2};
    char buffer[64];
    kvi::ProcessInvoke invoke;
    EXPECT_EQ(invoke.RunAndCapture(request, buffer, sizeof buffer), kvi::kOk);
    // For a capture the code becomes the number of bytes read: 11 for "version 3\r\n".
    EXPECT_EQ(request.code, 11);
    EXPECT_EQ(std::string(buffer, 11), "version 3\r\n");
    const auto runs = launcher.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, "C:\\Tools\\query.exe");
    EXPECT_EQ(runs[0].arguments, "query.exe -v");
    EXPECT_EQ(runs[0].directory, "C:\\Tools");
}

TEST_F(ProcessRunnersTest, InvokeCaptureTimeoutTerminatesTheProgram) {
    launcher.Script("*hang*", Hangs("partial"));
    // A capture that times out terminates the program, unlike the shell run.
    ProcessInvokeParam request{"", "hang.exe", "", 0, 3};
    char buffer[64];
    kvi::ProcessInvoke invoke;
    EXPECT_EQ(invoke.RunAndCapture(request, buffer, sizeof buffer), kvi::kTimeout);
    EXPECT_EQ(clock.TickMs(), 3000u);
    EXPECT_EQ(launcher.State(0), RunState::Terminated);
}

TEST_F(ProcessRunnersTest, InvokeCaptureWithoutTimeoutReadsAtOnce) {
    launcher.Script("*hang*", Hangs("partial"));
    // With a zero timeout the output is read at once and the program keeps running; the code is 7,
    // the length of "partial".
    ProcessInvokeParam request{"", "hang.exe", "", 0, 0};
    char buffer[64];
    kvi::ProcessInvoke invoke;
    EXPECT_EQ(invoke.RunAndCapture(request, buffer, sizeof buffer), kvi::kOk);
    EXPECT_EQ(request.code, 7);
    EXPECT_EQ(clock.TickMs(), 0u);
    EXPECT_EQ(launcher.State(0), RunState::Running);

    request = {"", "unknown.exe", "", 0, 5};
    EXPECT_EQ(invoke.RunAndCapture(request, buffer, sizeof buffer), kvi::kProcessCreateFailed);
    // A failed creation writes its launch error to the code.
    EXPECT_EQ(request.code, 2);
}

TEST_F(ProcessRunnersTest, InvokeShellRunHasItsOwnLaunchCode) {
    kvi::ProcessInvoke invoke;
    ProcessInvokeParam request{"DIFxCmd.exe", "/i kvusbflt.inf", "C:\\Driver", 0, 30};
    // An unscripted program gives kShellExecuteFailed here, a different result from the
    // kShellLaunchFailed of the free ShellRunAndWait.
    EXPECT_EQ(invoke.ShellRunAndWait(request), kvi::kShellExecuteFailed);
    EXPECT_EQ(request.code, 2);

    launcher.Script("DIFxCmd.exe /i kvusbflt.inf", Prints("", 0xE0000247u, 1200));
    EXPECT_EQ(invoke.ShellRunAndWait(request), kvi::kOk);
    // An exit code above INT_MAX is stored as the int with the same bits.
    EXPECT_EQ(request.code, static_cast<int>(0xE0000247u));
    EXPECT_EQ(clock.TickMs(), 1200u);

    // A negative timeout means no wait, so a hanging program gives kStillActive at once.
    request.timeout = -1;  // no wait
    launcher.Script("DIFxCmd.exe /i kvusbflt.inf", Hangs());
    EXPECT_EQ(invoke.ShellRunAndWait(request), kvi::kOk);
    EXPECT_EQ(request.code, static_cast<int>(platform::kStillActive));
}

// ---- The real runner of the Linux machine ----

class RealProcessRunnersTest : public ::testing::Test {
protected:
    // Each test gets its own temporary directory from mkdtemp, and TearDown removes it.
    void SetUp() override {
        LogResetForTest();
        char pattern[] = "/tmp/runner_test_XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override {
        std::system(("rm -rf " + dir).c_str());
        LogResetForTest();
    }

    CapturedConsole console;  // keeps the runners' dots out of the test output
    // Uses the real system host but swaps in the captured console; the console is declared before
    // this scope so its address is valid when the lambda runs.
    platform::ScopedHost scope{[this] {
        platform::Host host = platform::SystemHost();
        host.console = &console;
        return host;
    }()};
    std::string dir;
};

TEST_F(RealProcessRunnersTest, AChildThatWritesOneMegabyteDoesNotHangTheRunner) {
    const auto start = std::chrono::steady_clock::now();
    char buffer[100];
    // The child writes one megabyte into the pipe. If the runner stopped reading after 100 bytes
    // and then waited, the child would block on a full pipe and never end, so the ten-second bound
    // catches a hang.
    EXPECT_EQ(RunAndCaptureOutput("head -c 1048576 /dev/zero | tr '\\0' z; echo end >&2", buffer, sizeof buffer),
              100);
    EXPECT_EQ(std::string(buffer, 100), std::string(100, 'z'));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(RealProcessRunnersTest, AChildThatSleepsPastTheTimeoutIsTerminated) {
    const std::string pidFile = dir + "/pid";
    // The shell writes its own pid, and exec makes sleep run under that same pid, so the file
    // names the process that must be killed.
    ProcessInvokeParam request{"", "echo $$ > " + pidFile + "; exec sleep 10", "", 0, 1};
    char buffer[16];
    kvi::ProcessInvoke invoke;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(invoke.RunAndCapture(request, buffer, sizeof buffer), kvi::kTimeout);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(950));
    EXPECT_LT(took, std::chrono::seconds(5));

    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    // kill with signal 0 fails once the process is gone and reaped; an unreaped child would still
    // answer.
    EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped
}

TEST_F(RealProcessRunnersTest, ShellRunWaitsForARealProgram) {
    const std::string script = dir + "/tool.sh";
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" > \"$2\"\nexit 4\n";
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    int code = -1;
    // The script is run by its bare name with dir as its directory, so the relative out.txt is
    // written there, and its exit status 4 comes back as the code.
    EXPECT_EQ(ShellRunAndWait("tool.sh", "hello out.txt", dir, 1, &code), kvi::kOk);
    EXPECT_EQ(code, 4);
    std::string word;
    std::ifstream(dir + "/out.txt") >> word;
    EXPECT_EQ(word, "hello");
    // A program that does not exist gives kShellLaunchFailed on the real host too.
    EXPECT_EQ(ShellRunAndWait("no-such-tool", "", dir, 1, &code), kvi::kShellLaunchFailed);
}

}  // namespace
