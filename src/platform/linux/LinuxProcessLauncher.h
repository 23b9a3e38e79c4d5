#pragma once
#include <string>
#include <vector>

#include "platform/Processes.h"

namespace platform {

// Real processes of the Linux machine. A captured run is "/bin/sh -c <command line>" (or, with an
// application, the application with the command line's words after the first) in its own process
// group, standard input from /dev/null and standard output and error into one pipe that every
// wait drains. A shell launch runs the file (found in the working directory, as given, or on
// PATH) with its parameters through /bin/sh, all standard streams on /dev/null; its instance
// value on success is 42. Linux has no window messages: no wait reports input. A terminated
// process is killed with its whole group and reports the exit code 128 + the signal number. A
// program started as the signed-in user, or opened with a document, must be given by its absolute
// path; it is not waited for. Linux knows no elevated process beside the user's own: the program
// runs with this process's rights, with its path as its only argument.
class LinuxProcessLauncher : public IProcessLauncher {
public:
    std::unique_ptr<ICapturedProcess> StartCaptured(const CaptureRequest& request, LaunchFailure& failure) override;
    ShellLaunch ShellOpen(const ShellRequest& request) override;
    void DispatchInput() override {}
    bool StartAsSignedInUser(const std::string& path, const std::string& directory, LaunchFailure& failure) override;
    bool OpenDocumentWith(const std::string& program, const std::string& document, uint32_t& error) override;

    // The command line without its first word (quoted or not) and the blanks after it.
    static std::string CommandTail(const std::string& commandLine);
    // The words of a command line's arguments by Windows' rules: blanks separate, double quotes
    // group, backslashes escape only before a quote, "" inside quotes is a quote.
    static std::vector<std::string> SplitArguments(const std::string& text);
};

}  // namespace platform
