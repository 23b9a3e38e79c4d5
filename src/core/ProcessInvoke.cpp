/*
 * Adapts ProcessInvokeParam requests to the shared CaptureRun and ShellRun building blocks. It
 * turns the request's seconds into their limits, and their out code lands in request.code.
 */
#include "core/ProcessInvoke.h"

#include "core/ProcessRunners.h"
#include "core/ResultCodes.h"

namespace kvi {
namespace {

// Unlike the free ShellRunAndWait, a launch failure gives kShellExecuteFailed, a failed wait gives
// kProcessWaitFailed, and no second wait-error line is logged.
constexpr ShellRunCodes kInvokeShellCodes{kShellExecuteFailed, kProcessWaitFailed, false};

// A timeout of 0 or below becomes 0, which both runners take as no wait; 5 gives 5 s, or 5000 ms
// for the capture.
uint32_t WaitSeconds(int timeout) { return timeout < 1 ? 0 : static_cast<uint32_t>(timeout); }

}  // namespace

int ProcessInvoke::RunAndCapture(ProcessInvokeParam& request, char* buffer, size_t size) {
    platform::CaptureRequest capture{request.file, request.parameters, request.directory, size};
    return CaptureRun(capture, uint64_t{WaitSeconds(request.timeout)} * 1000, buffer, size, kTimeout, request.code);
}

int ProcessInvoke::ShellRunAndWait(ProcessInvokeParam& request) {
    return ShellRun({request.file, request.parameters, request.directory}, WaitSeconds(request.timeout),
                    kInvokeShellCodes, request.code);
}

}  // namespace kvi
