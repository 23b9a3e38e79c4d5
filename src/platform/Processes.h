#pragma once
// Starting external programs: a hidden process whose standard output and standard error are
// captured, a launch through the shell ("open" a file with parameters), a program started with
// the rights of the user signed in at the desktop, and a document opened with a given program. Destroying a process
// object closes its handles only; the program keeps running unless it was terminated.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The exit code reported while a process still runs.
constexpr uint32_t kStillActive = 259;

enum class ProcessWait {
    Ended,     // the process has ended
    TimedOut,  // the time ran out; the process still runs
    Input,     // window input for the calling thread arrived first (only when asked for)
    Failed,    // the wait itself failed (see LastError)
};

class IProcess {
public:
    virtual ~IProcess() = default;
    // Waits up to `ms` milliseconds (kInfinite: no limit) for the process to end. With
    // `wakeOnInput` the wait also ends with Input when window input for the calling thread is
    // waiting; the caller then dispatches it (IProcessLauncher::DispatchInput) and waits again.
    virtual ProcessWait Wait(uint32_t ms, bool wakeOnInput) = 0;
    virtual bool Terminate() = 0;
    // The exit code, or kStillActive while the process runs. False when it cannot be read.
    virtual bool ExitCode(uint32_t& code) = 0;
    // The platform's error code of the last failed call.
    virtual uint32_t LastError() const = 0;
};

// A hidden process whose standard output and standard error go into one captured stream. The
// stream is read while the process runs, so a program that writes much never blocks on it: the
// first `keepBytes` bytes are kept and the rest is dropped.
class ICapturedProcess : public IProcess {
public:
    // Takes up to `size` of the kept bytes not yet read; never waits for more. False when the
    // stream cannot be read.
    virtual bool Read(void* data, size_t size, size_t& done) = 0;
};

struct CaptureRequest {
    std::string application;  // the program; empty: the command line's first word names it
    std::string commandLine;
    std::string directory;    // working directory; empty: the caller's
    size_t keepBytes = 0;     // how much of the output to keep
};

enum class LaunchStep {
    None,
    Pipe,          // the output pipe could not be made
    Process,       // the process could not be created
    ShellWindow,   // no desktop shell runs whose user could be taken
    ShellProcess,  // the desktop shell's process could not be opened
    Token,         // the shell's token could not be taken or made one to start a program with
};

struct LaunchFailure {
    LaunchStep step = LaunchStep::None;
    uint32_t error = 0;  // the platform's error code
};

struct ShellRequest {
    std::string file;        // the program (or document) to open
    std::string parameters;
    std::string directory;   // working directory; empty: the caller's
};

struct ShellLaunch {
    bool launched = false;  // false: the launch failed with `error`
    uint32_t error = 0;
    uint32_t instance = 0;  // the shell's instance value; 32 or less is a failure
    std::unique_ptr<IProcess> process;  // null when the shell started no new process
};

class IProcessLauncher {
public:
    virtual ~IProcessLauncher() = default;
    // Starts a hidden process with captured output; null with `failure` set when it cannot.
    virtual std::unique_ptr<ICapturedProcess> StartCaptured(const CaptureRequest& request,
                                                          LaunchFailure& failure) = 0;
    // Opens `file` through the shell, hidden.
    virtual ShellLaunch ShellOpen(const ShellRequest& request) = 0;
    // Removes and dispatches one waiting window message of the calling thread, if any.
    virtual void DispatchInput() = 0;
    // Starts the program file `path` with the rights of the user signed in at the desktop (the
    // token of the desktop shell's process), never with this process's own, which may be
    // elevated: its path, quoted, is its whole command line, `directory` its working directory;
    // shown normally, not waited for. No shell takes part, so nothing in the path is
    // interpreted. When it cannot be done nothing is started and `failure` names the step that
    // failed with the platform's error code (0 when the step has none).
    virtual bool StartAsSignedInUser(const std::string& path, const std::string& directory,
                                     LaunchFailure& failure) = 0;
    // Opens `document` with the program file `program` (the shell's "open" verb on the program,
    // the document's path as its one parameter), shown normally, without waiting. False with the
    // platform's `error` when it cannot be started.
    virtual bool OpenDocumentWith(const std::string& program, const std::string& document, uint32_t& error) = 0;
};

}  // namespace platform
