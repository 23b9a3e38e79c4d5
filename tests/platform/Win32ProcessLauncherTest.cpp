// The Windows processes: captured output drained while the child runs, waits that end by elapsed
// time, exit codes, launch failures, the shell launch and the start as the signed-in user. The
// children are cmd.exe commands and a program of the tests that writes down its command line.
#include "platform/win32/Win32ProcessLauncher.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/Clock.h"
#include "support/ScratchFolder.h"

namespace {

using platform::ProcessWait;
using testing_support::ScratchFolder;

constexpr size_t kMegabyte = 1024 * 1024;

class Win32ProcessLauncherTest : public ::testing::Test {
protected:
    // The folder of this test program, beside which the build puts the programs the tests run.
    static std::filesystem::path ProgramFolder() {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        return std::filesystem::path(path).parent_path();
    }

    std::unique_ptr<platform::ICapturedProcess> Start(const std::string& command, size_t keep) {
        platform::CaptureRequest request;
        request.commandLine = "cmd.exe /c " + command;
        request.keepBytes = keep;
        platform::LaunchFailure failure;
        auto process = launcher.StartCaptured(request, failure);
        EXPECT_NE(process, nullptr) << "launch failed with " << failure.error;
        return process;
    }
    static std::string ReadAll(platform::ICapturedProcess& p) {
        std::string all(2 * kMegabyte, '\0');
        size_t done = 0;
        EXPECT_TRUE(p.Read(all.data(), all.size(), done));
        all.resize(done);
        return all;
    }

    ScratchFolder folder;
    platform::Win32ProcessLauncher launcher;
};

TEST_F(Win32ProcessLauncherTest, AMegabyteOfOutputIsDrainedWhileTheChildRunsAndKeptUpToTheLimit) {
    // A pipe holds far less than a megabyte: a child whose output nobody drains never ends.
    std::string text;
    for (size_t line = 0; text.size() < kMegabyte; ++line) text += "line " + std::to_string(line) + "\r\n";
    folder.Write("big.txt", text);
    for (size_t keep : {kMegabyte * 2, size_t{100}}) {
        SCOPED_TRACE(keep);
        auto p = Start("type \"" + folder.Path("big.txt") + "\"", keep);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->Wait(60000, false), ProcessWait::Ended);
        EXPECT_EQ(ReadAll(*p), text.substr(0, keep));
        uint32_t code = 99;
        EXPECT_TRUE(p->ExitCode(code));
        EXPECT_EQ(code, 0u);
    }
}

TEST_F(Win32ProcessLauncherTest, AWaitEndsWhenItsTimeHasElapsedAndTheChildCanThenBeTerminated) {
    auto p = Start("for /l %i in (1,1,100000000) do rem", 16);
    ASSERT_NE(p, nullptr);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(p->Wait(300, false), ProcessWait::TimedOut);
    const ULONGLONG waited = GetTickCount64() - start;
    EXPECT_GE(waited, 300u);
    EXPECT_LT(waited, 5000u);
    uint32_t code = 0;
    EXPECT_TRUE(p->ExitCode(code));
    EXPECT_EQ(code, platform::kStillActive);
    EXPECT_TRUE(p->Terminate());
    EXPECT_EQ(p->Wait(0, false), ProcessWait::Ended);
    EXPECT_TRUE(p->ExitCode(code));
    EXPECT_EQ(code, 1u);
}

TEST_F(Win32ProcessLauncherTest, TheExitCodeAndStandardErrorReachTheCaller) {
    auto p = Start("echo to-error 1>&2 & exit 7", 64);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->Wait(platform::kInfinite, false), ProcessWait::Ended);
    EXPECT_EQ(ReadAll(*p).substr(0, 8), "to-error");
    uint32_t code = 0;
    EXPECT_TRUE(p->ExitCode(code));
    EXPECT_EQ(code, 7u);
}

TEST_F(Win32ProcessLauncherTest, AMissingProgramIsAProcessFailureWithItsError) {
    platform::CaptureRequest request;
    request.application = folder.Path("missing.exe");
    request.commandLine = "missing.exe /x";
    platform::LaunchFailure failure;
    EXPECT_EQ(launcher.StartCaptured(request, failure), nullptr);
    EXPECT_EQ(failure.step, platform::LaunchStep::Process);
    EXPECT_NE(failure.error, 0u);
}

TEST_F(Win32ProcessLauncherTest, TheShellStartsAProcessWhoseEndAndExitCodeAreSeen) {
    platform::ShellLaunch launch = launcher.ShellOpen({"cmd.exe", "/c exit 3", folder.Path()});
    ASSERT_TRUE(launch.launched) << launch.error;
    EXPECT_GT(launch.instance, 32u);
    ASSERT_NE(launch.process, nullptr);
    ProcessWait result;
    while ((result = launch.process->Wait(60000, true)) == ProcessWait::Input) launcher.DispatchInput();
    EXPECT_EQ(result, ProcessWait::Ended);
    uint32_t code = 0;
    EXPECT_TRUE(launch.process->ExitCode(code));
    EXPECT_EQ(code, 3u);

    platform::ShellLaunch missing = launcher.ShellOpen({folder.Path("missing.exe"), "", ""});
    EXPECT_FALSE(missing.launched);
    EXPECT_NE(missing.error, 0u);
    EXPECT_EQ(missing.process, nullptr);
}

// A window of this process made the desktop's shell window for one scope, where the desktop has
// none (Wine without its desktop shell): the signed-in user's token is then this process's own.
// Where a shell runs already, it stays the shell.
class StandInShell {
public:
    StandInShell() {
        using SetShellWindowFn = BOOL(WINAPI*)(HWND);
        auto setShell = reinterpret_cast<SetShellWindowFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetShellWindow")));
        m_window = CreateWindowExW(0, L"STATIC", L"shell", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        if (setShell != nullptr && m_window != nullptr) setShell(m_window);
    }
    ~StandInShell() {
        if (m_window != nullptr) DestroyWindow(m_window);
    }
    StandInShell(const StandInShell&) = delete;
    StandInShell& operator=(const StandInShell&) = delete;

private:
    HWND m_window = nullptr;
};

// A harmless program started as the signed-in user runs with its quoted path as its whole command
// line, in the working folder given; with no desktop shell nothing starts and the step says so.
// Where the desktop has no shell, a window of this test stands in for it for the start.
TEST_F(Win32ProcessLauncherTest, AProgramStartedAsTheSignedInUserRunsQuotedInTheFolderGivenOrNothingStarts) {
    const std::filesystem::path probe = ProgramFolder() / DOCK_COMMAND_LINE_PROBE;
    folder.Write("program folder/.keep", "");
    folder.Write("working folder/.keep", "");
    const std::string program = folder.Path("program folder\\probe copy.exe");
    ASSERT_TRUE(std::filesystem::copy_file(probe, program));
    const std::string written = folder.Path("working folder\\command_line.txt");
    platform::LaunchFailure failure;

    if (GetShellWindow() == nullptr) {
        EXPECT_FALSE(launcher.StartAsSignedInUser(program, folder.Path("working folder"), failure));
        EXPECT_EQ(failure.step, platform::LaunchStep::ShellWindow);
        Sleep(1000);
        EXPECT_FALSE(std::filesystem::exists(written)) << "nothing started";
    }
    StandInShell shell;
    ASSERT_NE(GetShellWindow(), nullptr);
    ASSERT_TRUE(launcher.StartAsSignedInUser(program, folder.Path("working folder"), failure))
        << "step " << static_cast<int>(failure.step) << ", error " << failure.error;
    EXPECT_EQ(failure.step, platform::LaunchStep::None);
    for (int i = 0; i < 300 && !std::filesystem::exists(written); ++i) Sleep(100);
    EXPECT_EQ(folder.Read("working folder/command_line.txt"), "\"" + program + "\"");

    EXPECT_FALSE(launcher.StartAsSignedInUser(folder.Path("missing.exe"), folder.Path(), failure));
    EXPECT_EQ(failure.step, platform::LaunchStep::Process);
    EXPECT_NE(failure.error, 0u);
}

}  // namespace
