/*
 * Launches external programs through platform::Processes() and times them on platform::Clock(),
 * with WaitInSteps as the shared wait loop. CaptureRun starts a hidden process, optionally waits,
 * then reads its piped output. ShellRun opens a file through the shell and judges, in order, the
 * launch, the instance value, the presence of a process, the wait and the exit code. The public
 * runners fill in requests and result-code sets for these two; ShellRunWithRetry uses the shell
 * launch directly with its own fixed wait.
 */
#include "core/ProcessRunners.h"

#include <algorithm>

#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/Host.h"

using platform::ProcessWait;

namespace {

// The shell runners wait in seconds (one dot each); a captured run has no messages to dispatch
// and waits in long steps.
constexpr uint32_t kShellWaitStepMs = 1000;
// The largest signed 32-bit value, so one step covers any limit up to about 24.8 days.
constexpr uint32_t kCaptureWaitStepMs = 0x7FFFFFFF;
constexpr int kRetryAttempts = 5;
constexpr uint32_t kRetryPauseMs = 500;
constexpr uint32_t kRetryWaitMs = 30000;
// Shell instance values below 33 mean the shell reported a failure; ShellRun and
// LaunchedNewProcess both reject them.
constexpr uint32_t kLowestInstance = 33;

int AsInt(uint32_t value) { return static_cast<int>(value); }

// The outcome of a wait that did not end with the process.
int WaitFailure(ProcessWait result, platform::IProcess& process, int timeoutResult, int& code) {
    // A timeout terminates the process and returns the caller's code; any other outcome stores the
    // platform error and always returns kProcessWaitFailed.
    if (result == ProcessWait::TimedOut) {
        Log(kLogError, "Wait process timeout!\n");
        process.Terminate();
        return timeoutResult;
    }
    code = AsInt(process.LastError());
    return kvi::kProcessWaitFailed;
}

bool LaunchedNewProcess(const platform::ShellLaunch& launch) {
    return launch.launched && launch.instance >= kLowestInstance && launch.process != nullptr;
}

}  // namespace

ProcessWait WaitInSteps(platform::IProcess& process, uint64_t limitMs, uint32_t stepMs, bool watchInput,
                       bool dots) {
    platform::IClock& clock = platform::Clock();
    const uint64_t start = clock.TickMs();
    uint64_t waited = 0;  // the time-outs counted, in case the clock stands still
    for (;;) {
        // Elapsed time is the larger of clock time and the summed timed-out steps, so a stalled
        // clock still reaches the limit: a limit of 3000 with a step of 1000 ends after three
        // timed-out steps.
        const uint64_t elapsed = std::max(clock.TickMs() - start, waited);
        if (elapsed >= limitMs) return ProcessWait::TimedOut;
        // The last step is cut to what remains: 2500 ms with a step of 1000 waits 1000, 1000, then
        // 500.
        const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(stepMs, limitMs - elapsed));
        ProcessWait result = process.Wait(step, watchInput);
        // Input does not add to waited; only the clock measures the time it took.
        if (result == ProcessWait::Input) {
            platform::Processes().DispatchInput();
            continue;
        }
        if (result != ProcessWait::TimedOut) return result;
        waited += step;
        if (dots) Log(kLogEcho, ".");
    }
}

int CaptureRun(const platform::CaptureRequest& request, uint64_t waitMs, char* buffer, size_t size,
               int timeoutResult, int& code) {
    code = 0;
    // A null buffer is accepted only with size 0.
    if (buffer == nullptr && size > 0) return kvi::kFail;
    platform::LaunchFailure failure;
    auto process = platform::Processes().StartCaptured(request, failure);
    if (!process) {
        code = AsInt(failure.error);
        // A pipe failure and a process-creation failure map to different result codes; both store
        // the platform error in code.
        if (failure.step == platform::LaunchStep::Pipe) {
            Log(kLogError, "CreatePipe ERROR!%X\n", failure.error);
            return kvi::kPipeCreateFailed;
        }
        Log(kLogError, "CreateProcess ERROR!%X\n", failure.error);
        return kvi::kProcessCreateFailed;
    }
    // A waitMs of 0 skips the wait and goes straight to reading.
    if (waitMs > 0) {
        ProcessWait result = WaitInSteps(*process, waitMs, kCaptureWaitStepMs, false, false);
        if (result != ProcessWait::Ended) return WaitFailure(result, *process, timeoutResult, code);
    }
    size_t done = 0;
    if (!process->Read(buffer, size, done)) {
        code = AsInt(process->LastError());
        Log(kLogError, "Read stdout / stderr ERROR!%X\n", process->LastError());
        return kvi::kReadFailed;
    }
    // On success, code holds the byte count rather than an error.
    code = AsInt(static_cast<uint32_t>(done));
    return kvi::kOk;
}

int RunAndCaptureOutput(const std::string& commandLine, char* buffer, size_t size) {
    platform::CaptureRequest request;
    request.commandLine = commandLine;
    // The cap is also the read size: a size of 500 reads at most 100 bytes.
    request.keepBytes = std::min(size, kCaptureOutputBytes);
    int code = 0;
    // kWaitForeverSeconds * 1000 is about 2.1e12 ms, computed in 64 bits; a timeout here returns
    // kProcessWaitFailed, the same code as a failed wait.
    int result = CaptureRun(request, uint64_t{kWaitForeverSeconds} * 1000, buffer, request.keepBytes,
                            kvi::kProcessWaitFailed, code);
    // Success returns the byte count and failure returns the result code, both in one int.
    return result == kvi::kOk ? code : result;
}

int ShellRun(const platform::ShellRequest& request, uint32_t timeoutSeconds, const ShellRunCodes& codes, int& code) {
    platform::ShellLaunch launch = platform::Processes().ShellOpen(request);
    if (!launch.launched) {
        Log(kLogError, "ShellExecuteEx ERROR!%X\n", launch.error);
        code = AsInt(launch.error);
        return codes.launchFailed;
    }
    // The launch succeeded, but an instance value below 33 is still a failure, with that value as
    // code.
    if (launch.instance < kLowestInstance) {
        Log(kLogError, "ShellExecuteEx create ERROR!%X\n", launch.instance);
        code = AsInt(launch.instance);
        return kvi::kShellInstanceFailed;
    }
    if (!launch.process) {
        Log(kLogInfo, "ShellExecuteEx no new process is launched.\n");
        code = kNoExitCode;
        return kvi::kOk;
    }
    platform::IProcess& process = *launch.process;
    // A time-out of 0 does not wait: the code is then the running program's still-active status.
    const uint64_t limitMs = uint64_t{timeoutSeconds} * 1000;
    // With no limit the process counts as ended at once, so ExitCode reports the still-active
    // status of the running program.
    ProcessWait result =
        limitMs == 0 ? ProcessWait::Ended : WaitInSteps(process, limitMs, kShellWaitStepMs, true, true);
    // Unlike a captured run, a timed-out shell run is left running.
    if (result == ProcessWait::TimedOut) {
        Log(kLogError, "Wait process timeout!\n");
        return kvi::kTimeout;
    }
    if (result == ProcessWait::Failed) {
        const uint32_t error = process.LastError();
        code = AsInt(error);
        Log(kLogError, "Wait process failed!%X\n", error);
        if (codes.logWaitError) Log(kLogError, "Wait process error!%X\n", error);
        return codes.waitFailed;
    }
    uint32_t exitCode = 0;
    process.ExitCode(exitCode);
    code = AsInt(exitCode);
    return kvi::kOk;
}

int ShellRunAndWait(const std::string& file, const std::string& parameters, const std::string& directory,
                    uint32_t timeoutSeconds, int* code) {
    int ignored = 0;
    // A null code pointer is redirected to a local, so ShellRun can always write its code.
    return ShellRun({file, parameters, directory}, timeoutSeconds, kShellRunAndWaitCodes, code ? *code : ignored);
}

bool ShellRunWithRetry(const std::string& file, const std::string& parameters, const std::string& directory,
                       uint32_t& exitCode) {
    for (int attempt = 0; attempt < kRetryAttempts; ++attempt) {
        if (attempt > 0) platform::Clock().Sleep(kRetryPauseMs);
        platform::ShellLaunch launch = platform::Processes().ShellOpen({file, parameters, directory});
        // A failed launch, a launch without a new process or a failed wait moves on to the next
        // attempt; a wait that merely times out is accepted.
        if (!LaunchedNewProcess(launch) || launch.process->Wait(kRetryWaitMs, false) == ProcessWait::Failed) continue;
        // Starts at still-active, so a program still running after 30 s reports that status.
        uint32_t code = platform::kStillActive;
        launch.process->ExitCode(code);
        exitCode = code;
        return true;
    }
    return false;
}
