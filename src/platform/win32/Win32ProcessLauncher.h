#pragma once
#include "platform/Processes.h"

namespace platform {

// Processes of Windows. A captured run is CreateProcess with the command line (and the
// application, when given), hidden, standard output and error on one inherited pipe, standard
// input on the null device; every wait drains the pipe while the process runs, so a program that
// writes much never blocks. A shell launch is ShellExecuteEx "open", hidden, with the process
// handle kept. Waits count elapsed time; a wait that watches input wakes on window input of the
// calling thread. A terminated process reports the exit code 1. A program started as the
// signed-in user runs with a primary copy of the token of the desktop shell's process
// (GetShellWindow), through CreateProcessWithTokenW, which an elevated process may call.
class Win32ProcessLauncher : public IProcessLauncher {
public:
    std::unique_ptr<ICapturedProcess> StartCaptured(const CaptureRequest& request, LaunchFailure& failure) override;
    ShellLaunch ShellOpen(const ShellRequest& request) override;
    void DispatchInput() override;
    bool StartAsSignedInUser(const std::string& path, const std::string& directory, LaunchFailure& failure) override;
    bool OpenDocumentWith(const std::string& program, const std::string& document, uint32_t& error) override;
};

}  // namespace platform
