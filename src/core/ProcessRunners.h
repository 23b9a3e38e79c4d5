#pragma once
// Running external programs: a hidden command whose output is captured, a shell launch with a
// wait that keeps the caller's window messages flowing, and a shell launch with retries. Every
// wait is measured on the platform clock.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ResultCodes.h"
#include "platform/Processes.h"

// At most this many bytes of a command's output are returned by RunAndCaptureOutput.
constexpr size_t kCaptureOutputBytes = 100;
// The longest wait of RunAndCaptureOutput and of the callers that wait "for ever", in seconds.
constexpr uint32_t kWaitForeverSeconds = 0x7FFFFFFF;

// Runs `commandLine` hidden, waits for it to end, and copies the first bytes of its standard
// output and error into `buffer` (at most min(size, 100); no terminating zero). Returns that
// count, or a result code.
int RunAndCaptureOutput(const std::string& commandLine, char* buffer, size_t size);

// Opens `file` through the shell, hidden, and waits up to `timeoutSeconds` for it to end (0: no
// wait) while dispatching the thread's window messages; one "." per second waited. Returns 0 or a
// result code; `code` (when given) receives the platform error of a failed launch or wait, the
// shell's instance value of a failed launch, or the program's exit code (the still-active status
// when it was not waited for).
// When the shell started no process of its own (it handed the file to a program already
// running), there is no exit code to judge: `code` receives kNoExitCode, which no caller takes for
// success, and the result is 0.
int ShellRunAndWait(const std::string& file, const std::string& parameters, const std::string& directory,
                    uint32_t timeoutSeconds, int* code = nullptr);

constexpr int kNoExitCode = -1;

// Up to five attempts 500 ms apart to open `file` through the shell and wait up to 30 s for it.
// True with `exitCode` (the still-active status for a program still running) after the first
// attempt whose launch and wait succeed; false after five failed attempts.
bool ShellRunWithRetry(const std::string& file, const std::string& parameters, const std::string& directory,
                       uint32_t& exitCode);

// ---- Building blocks shared with kvi::ProcessInvoke ----

// Waits for `process` in steps of at most `stepMs` until it ends or `limitMs` of the clock's
// time have passed. With `watchInput` window input is dispatched as it arrives; with `dots` each
// step that times out logs ".". Returns Ended, TimedOut or Failed.
platform::ProcessWait WaitInSteps(platform::IProcess& process, uint64_t limitMs, uint32_t stepMs, bool watchInput,
                                 bool dots);

// A captured run: starts `request`, waits up to `waitMs` (0: no wait) and reads up to `size`
// bytes into `buffer`. Returns 0 with `code` = the number of bytes read, or a failure code with
// `code` = the platform error (a run that times out is terminated and returns `timeoutResult`).
int CaptureRun(const platform::CaptureRequest& request, uint64_t waitMs, char* buffer, size_t size,
               int timeoutResult, int& code);

// The result codes in which the two shell runners differ.
struct ShellRunCodes {
    int launchFailed;    // the shell could not launch the program
    int waitFailed;      // the wait failed
    bool logWaitError;   // a failed wait also logs "Wait process error!"
};
constexpr ShellRunCodes kShellRunAndWaitCodes{kvi::kShellLaunchFailed, kvi::kLaunchWaitFailed, true};

// A shell run with a wait of `timeoutSeconds`; returns 0 or a code, `code` as for ShellRunAndWait.
int ShellRun(const platform::ShellRequest& request, uint32_t timeoutSeconds, const ShellRunCodes& codes, int& code);
