/*
 * Exercises the Linux process launcher against real child processes. It covers captured runs,
 * where standard output and error end up in one kept text, along with exit codes, timed waits and
 * termination, working directories, launch failures with their step and errno, and shell-style
 * opens that search a folder or PATH. It also covers the static helpers that split a command line
 * into words and drop its first word. SetUp gives each fixture test a fresh directory under /tmp
 * and TearDown removes it, so scripts and marker files written there never outlive a test. Start
 * wraps StartCaptured and reports the error when no process comes back, and ReadAll takes what the
 * process kept in a single Read.
 */
#include "platform/linux/LinuxProcessLauncher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

using platform::ProcessWait;

class LinuxProcessLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing X characters in place, so the pattern must be a writable
        // array rather than a string literal.
        char pattern[] = "/tmp/launcher_test_XXXXXX";
        dir = mkdtemp(pattern);
    }
    // The directory goes through the shell's rm -rf, which also removes the scripts and output
    // files a test left in it.
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    // keep is the number of output bytes the launcher retains. Application and directory default
    // to empty strings and are passed on as given.
    std::unique_ptr<platform::ICapturedProcess> Start(const std::string& commandLine, size_t keep,
                                                      const std::string& application = {},
                                                      const std::string& directory = {}) {
        platform::LaunchFailure failure;
        auto process = launcher.StartCaptured({application, commandLine, directory, keep}, failure);
        // EXPECT rather than ASSERT, so a failed start is reported with its command line and error
        // while the caller still receives the null pointer and checks it itself.
        EXPECT_TRUE(process) << commandLine << ": error " << failure.error;
        return process;
    }

    // One Read into 256 bytes. No test keeps more than 200 bytes, so a single call is expected to
    // return everything retained.
    static std::string ReadAll(platform::ICapturedProcess& process) {
        char buffer[256];
        size_t done = 0;
        EXPECT_TRUE(process.Read(buffer, sizeof buffer, done));
        return std::string(buffer, done);
    }

    platform::LinuxProcessLauncher launcher;
    std::string dir;
};

TEST_F(LinuxProcessLauncherTest, CapturesOutputAndErrorAndTheExitCode) {
    auto process = Start("echo out; echo err >&2; exit 7", 100);
    ASSERT_TRUE(process);
    // Every captured run waits with false as the second argument, and every ShellOpen process
    // waits with true.
    EXPECT_EQ(process->Wait(5000, false), ProcessWait::Ended);
    uint32_t code = 0;
    ASSERT_TRUE(process->ExitCode(code));
    EXPECT_EQ(code, 7u);
    // Output and error arrive in the one captured text, in the order the shell wrote them.
    EXPECT_EQ(ReadAll(*process), "out\nerr\n");
    EXPECT_EQ(ReadAll(*process), "");  // taken once
}

TEST_F(LinuxProcessLauncherTest, KeepsOnlyTheFirstBytesOfALargeOutput) {
    // 1048576 bytes of 'a' followed by "tail" far exceed keep 150. The Wait below ends in time
    // only if the launcher goes on consuming output past what it keeps.
    auto process = Start("head -c 1048576 /dev/zero | tr '\\0' a; echo tail", 150);
    ASSERT_TRUE(process);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(process->Wait(10000, false), ProcessWait::Ended);  // the pipe never fills
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Exactly 150 'a' bytes: the tail line, written last, lies beyond what is kept.
    EXPECT_EQ(ReadAll(*process), std::string(150, 'a'));
}

TEST_F(LinuxProcessLauncherTest, TerminateKillsTheWholeCommand) {
    auto process = Start("sleep 10; echo never", 100);
    ASSERT_TRUE(process);
    const auto start = std::chrono::steady_clock::now();
    // A 300 ms wait on a 10 s sleep must time out. The 290 ms lower bound allows for clock
    // granularity while proving the wait really blocked.
    EXPECT_EQ(process->Wait(300, false), ProcessWait::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    uint32_t code = 0;
    ASSERT_TRUE(process->ExitCode(code));
    // While the child still runs, ExitCode succeeds but reports kStillActive instead of a real
    // code.
    EXPECT_EQ(code, platform::kStillActive);
    EXPECT_TRUE(process->Terminate());
    // A zero timeout must already report Ended, so the process is gone by the time Terminate
    // returns.
    EXPECT_EQ(process->Wait(0, false), ProcessWait::Ended);
    ASSERT_TRUE(process->ExitCode(code));
    // 128 plus 9 follows the shell convention for a process ended by signal 9 (SIGKILL). The
    // output is empty because the echo after the sleep never ran.
    EXPECT_EQ(code, 128u + 9u);
    EXPECT_EQ(ReadAll(*process), "");
    // Finishing well inside the 10 s sleep shows that termination did not wait for the sleep to
    // run out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(LinuxProcessLauncherTest, RunsInTheWorkingDirectoryAndWithAnApplication) {
    // pwd prints its working directory, so the output equals dir plus a newline only if the
    // directory was applied.
    auto here = Start("pwd", 200, {}, dir);
    ASSERT_TRUE(here);
    EXPECT_EQ(here->Wait(5000, false), ProcessWait::Ended);
    EXPECT_EQ(ReadAll(*here), dir + "\n");

    // With /bin/echo as the application, the words after the first reach it with their quotes
    // removed, and echo joins them with single blanks.
    auto echo = Start("echo  hello \"big world\"", 100, "/bin/echo");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->Wait(5000, false), ProcessWait::Ended);
    EXPECT_EQ(ReadAll(*echo), "hello big world\n");
}

TEST_F(LinuxProcessLauncherTest, LaunchFailures) {
    platform::LaunchFailure failure;
    // A nonexistent application path fails at the Process step, with ENOENT as the error.
    EXPECT_FALSE(launcher.StartCaptured({"/no/such/program", "program", "", 100}, failure));
    EXPECT_EQ(failure.step, platform::LaunchStep::Process);
    EXPECT_EQ(failure.error, static_cast<uint32_t>(ENOENT));

    // A command line of blanks alone names no program.
    EXPECT_FALSE(launcher.StartCaptured({"", "   ", "", 100}, failure));
    EXPECT_EQ(failure.step, platform::LaunchStep::Process);

    // A missing working directory also fails at the Process step.
    EXPECT_FALSE(launcher.StartCaptured({"", "true", dir + "/missing", 100}, failure));
    EXPECT_EQ(failure.step, platform::LaunchStep::Process);

    // ShellOpen reports through the returned ShellLaunch instead of an out-parameter: launched
    // false, the errno, and no process.
    platform::ShellLaunch launch = launcher.ShellOpen({"no-such-program-here", "", dir});
    EXPECT_FALSE(launch.launched);
    EXPECT_EQ(launch.error, static_cast<uint32_t>(ENOENT));
    EXPECT_FALSE(launch.process);
}

TEST_F(LinuxProcessLauncherTest, ShellOpenFindsTheProgramInItsDirectory) {
    const std::string script = dir + "/tool.sh";
    // The script writes args.txt relative to its working directory, so the file landing in dir
    // shows that ShellOpen ran it there.
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" > args.txt\nexit 5\n";
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);

    platform::ShellLaunch launch = launcher.ShellOpen({"tool.sh", "-a \"b c\"", dir});
    ASSERT_TRUE(launch.launched);
    EXPECT_GT(launch.instance, 32u);
    ASSERT_TRUE(launch.process);
    EXPECT_EQ(launch.process->Wait(5000, true), ProcessWait::Ended);
    uint32_t code = 0;
    ASSERT_TRUE(launch.process->ExitCode(code));
    EXPECT_EQ(code, 5u);
    std::string args;
    // The parameters -a "b c" become the words -a and b c, and echo "$@" joins them with single
    // blanks.
    std::getline(std::ifstream(dir + "/args.txt"), args);
    EXPECT_EQ(args, "-a b c");

    ::chmod(script.c_str(), 0644);
    launch = launcher.ShellOpen({"tool.sh", "", dir});
    EXPECT_FALSE(launch.launched);
    EXPECT_EQ(launch.error, static_cast<uint32_t>(EACCES));
}

TEST_F(LinuxProcessLauncherTest, ShellOpenSearchesThePath) {
    // A bare program name with an empty directory, so sleep has to be found through PATH.
    platform::ShellLaunch launch = launcher.ShellOpen({"sleep", "10", ""});
    ASSERT_TRUE(launch.launched);
    ASSERT_TRUE(launch.process);
    // A zero timeout returns TimedOut at once while sleep 10 runs. Terminate must then end it
    // within the one-second wait.
    EXPECT_EQ(launch.process->Wait(0, true), ProcessWait::TimedOut);
    EXPECT_TRUE(launch.process->Terminate());
    EXPECT_EQ(launch.process->Wait(1000, true), ProcessWait::Ended);
}

TEST_F(LinuxProcessLauncherTest, ParametersReachTheProgramAsWordsThatNoShellReads) {
    const std::string script = dir + "/args.sh";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n";
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    // The script is the application and the command line's first word is skipped. Every remaining
    // word arrives verbatim: the semicolon, $HOME, backquotes, ampersand and * are not
    // interpreted, and the quoted "x & y" stays one word.
    auto run = Start("args.sh a;touch made $HOME `id` \"x & y\" *", 200, script, dir);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->Wait(5000, false), ProcessWait::Ended);
    // The brackets show each word's boundaries, so a split or joined word would show up here.
    EXPECT_EQ(ReadAll(*run), "[a;touch][made][$HOME][`id`][x & y][*]");

    // The same holds for ShellOpen parameters: had a shell read them, touch would have created
    // made2 in dir.
    platform::ShellLaunch launch = launcher.ShellOpen({"args.sh", "x;touch made2 $(id)", dir});
    ASSERT_TRUE(launch.launched);
    EXPECT_EQ(launch.process->Wait(5000, true), ProcessWait::Ended);
    // Neither marker file exists, so no command after a semicolon ever ran.
    EXPECT_FALSE(std::ifstream(dir + "/made").good());
    EXPECT_FALSE(std::ifstream(dir + "/made2").good());
}

// Blanks separate words and double quotes group them and are removed. Backslashes are literal
// unless they come before a quote.
TEST(LinuxProcessLauncherArguments, SplitByWindowsRules) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"  a   b  ", {"a", "b"}},
        {"/i \"C:\\Driver Files\\kv.inf\"", {"/i", "C:\\Driver Files\\kv.inf"}},
        {"\"\"", {""}},
        {"a\\\\b", {"a\\\\b"}},                  // backslashes not before a quote stay
        {"a\\\"b", {"a\"b"}},                       // an escaped quote
        {"\"a\\\\\" b", {"a\\", "b"}},               // 2n backslashes before a quote give n
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},        // "" inside quotes is a quote
        {"'a b'", {"'a", "b'"}},                      // single quotes are plain characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::LinuxProcessLauncher::SplitArguments(c.text), c.words) << c.text;
    }
}

// CommandTail drops the first word, which may be double-quoted, and the blanks after it. An
// unclosed quote swallows the whole line and leaves an empty tail, and trailing blanks leave
// nothing either.
TEST(LinuxProcessLauncherCommandTail, DropsTheFirstWord) {
    struct Case {
        const char* line;
        const char* tail;
    } cases[] = {
        {"prog a b", "a b"},
        {"  prog   a", "a"},
        {"\"C:\\Program Files\\x.exe\" -v", "-v"},
        {"\"unclosed quote", ""},
        {"prog", ""},
        {"prog   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::LinuxProcessLauncher::CommandTail(c.line), c.tail) << c.line;
}

}  // namespace

namespace {

// A program started as the signed-in user or given a document runs from its absolute path only,
// the user start in the folder it is given, the document as the program's one argument; neither
// is waited for.
TEST_F(LinuxProcessLauncherTest, ProgramsStartOnlyFromAnAbsolutePath) {
    // The step is Process and the error ENOENT alike for a bare name that exists on PATH, a
    // missing file and a missing working folder.
    platform::LaunchFailure failure;
    EXPECT_FALSE(launcher.StartAsSignedInUser("true", "", failure)) << "no search path, no working directory";
    EXPECT_EQ(failure.step, platform::LaunchStep::Process);
    EXPECT_EQ(failure.error, static_cast<uint32_t>(ENOENT));
    EXPECT_FALSE(launcher.StartAsSignedInUser(dir + "/missing", "", failure));
    EXPECT_EQ(failure.error, static_cast<uint32_t>(ENOENT));
    EXPECT_FALSE(launcher.StartAsSignedInUser("/bin/true", dir + "/no such folder", failure));
    EXPECT_EQ(failure.error, static_cast<uint32_t>(ENOENT));

    const std::string folder = dir + "/in a folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string probe = dir + "/probe.sh";
    std::ofstream(probe) << "#!/bin/sh\npwd > started.txt\n";
    ASSERT_EQ(::chmod(probe.c_str(), 0755), 0);
    // On success the step is reset to None, although the earlier calls left it at Process.
    ASSERT_TRUE(launcher.StartAsSignedInUser(probe, folder, failure)) << failure.error;
    EXPECT_EQ(failure.step, platform::LaunchStep::None);
    const std::string started = folder + "/started.txt";
    std::string line;
    // The start is not awaited, so the test polls every 10 ms for up to 5 s until started.txt
    // holds a line.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (line.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(started);
        std::getline(in, line);
    }
    EXPECT_EQ(line, folder) << "runs in the folder given";

    uint32_t error = 0;
    const std::string document = dir + "/log with blanks.txt";
    // touch creates the document, so the file appearing proves that a path containing blanks
    // arrived whole. The polling again covers the unawaited start.
    ASSERT_TRUE(launcher.OpenDocumentWith("/usr/bin/touch", document, error)) << error;
    struct stat st {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::stat(document.c_str(), &st) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(::stat(document.c_str(), &st), 0) << "the document reached the program as one argument";
    // A bare program name is refused here as well.
    EXPECT_FALSE(launcher.OpenDocumentWith("touch", document, error));
}

}  // namespace
