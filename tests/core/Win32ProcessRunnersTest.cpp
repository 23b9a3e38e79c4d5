// The process runners on Windows' own processes (cmd.exe commands): the captured run keeps the
// first 100 bytes of what the command prints, the shell runners wait for the program and read its
// exit code.
#include "core/ProcessRunners.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ResultCodes.h"
#include "platform/Processes.h"

namespace {

TEST(Win32ProcessRunnersTest, ACapturedRunKeepsTheFirstHundredBytesOfAnOutputOfAnyLength) {
    char buffer[200] = {};
    const int n = RunAndCaptureOutput(
        "cmd.exe /c for /l %i in (1000,1,1300) do @echo %i", buffer, sizeof buffer);
    ASSERT_EQ(n, 100);
    EXPECT_EQ(std::string(buffer, 12), "1000\r\n1001\r\n");
}

TEST(Win32ProcessRunnersTest, TheShellRunnersWaitForTheProgramAndReadItsExitCode) {
    int code = -5;
    EXPECT_EQ(ShellRunAndWait("cmd.exe", "/c exit 4", "", 30, &code), kvi::kOk);
    EXPECT_EQ(code, 4);
    uint32_t exitCode = 0;
    EXPECT_TRUE(ShellRunWithRetry("cmd.exe", "/c exit 6", "", exitCode));
    EXPECT_EQ(exitCode, 6u);
}

}  // namespace
