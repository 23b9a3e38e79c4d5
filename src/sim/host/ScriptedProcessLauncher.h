#pragma once
// Scripted external programs of the virtual host. Tests say, per command text, what a program
// prints, how it ends and what it changes in the virtual host; every launch is recorded in order.
// A command that no script matches fails to launch with ERROR_FILE_NOT_FOUND. Programs run in
// virtual time: a wait costs the installed clock the time the program still needs (or the whole
// wait for a program that hangs), so tests never wait for real.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Processes.h"

namespace sim {

enum class RunKind {
    Captured,
    Shell,
    Program,   // a program file started as the signed-in user, its quoted path its command line
    Document,  // a document opened with a program
};

// Whose rights a launch asked for: the tool's own (elevated on Windows), or those of the user
// signed in at the desktop.
enum class RunRights { Own, SignedInUser };

// One launch: the program and its arguments as given, and the command text that scripts match.
struct ProcessRun {
    RunKind kind = RunKind::Captured;
    std::string program;    // the application (captured), the file (shell) or the program file; may be empty
    std::string arguments;  // the command line (captured), the parameters (shell) or the document
    std::string directory;
    // The program, a space and the arguments; only the one given when the other is empty.
    std::string text;
    RunRights rights = RunRights::Own;
};

struct ScriptedCommand {
    std::string output;       // what the program writes to standard output and error
    uint32_t exitCode = 0;
    bool hangs = false;       // runs until terminated
    uint32_t runMs = 0;       // virtual time from launch to its end (when it does not hang)
    uint32_t launchError = 0; // nonzero: the launch fails with this platform error
    uint32_t instance = 42;   // shell launch: the instance value (32 or less is a failure)
    bool newProcess = true;   // shell launch: false when the shell reuses a running program
    // Called at each launch, before the launch takes effect, with a copy of this script that it
    // may change (to answer from the virtual host's state); it may change that state too.
    std::function<void(const ProcessRun&, ScriptedCommand&)> effect;
};

enum class RunState { NotStarted, Running, Ended, Terminated };

class ScriptedProcessLauncher : public platform::IProcessLauncher {
public:
    static constexpr uint32_t kFileNotFound = 2;
    // Exit code of a terminated program.
    static constexpr uint32_t kTerminatedExitCode = 1;

    ScriptedProcessLauncher();
    ~ScriptedProcessLauncher() override;

    // Scripts every command whose text matches `pattern` with Windows wildcard rules ('*' any
    // run of characters, '?' one character, letters without regard to case); a pattern without
    // wildcards matches the whole text. The latest matching script wins.
    void Script(const std::string& pattern, ScriptedCommand command);

    // Every launch tried, scripted or not, in order.
    std::vector<ProcessRun> Runs() const;
    std::vector<std::string> Texts() const;
    // The state of the program of launch `index` (NotStarted for a failed launch or no such index).
    RunState State(size_t index) const;

    // Every later start as the signed-in user fails at `failure`'s step with its error (the
    // user's token out of reach): the try is recorded and nothing starts.
    void RefuseUserStarts(const platform::LaunchFailure& failure);

    // Window input for the thread: shell waits that watch for input report it until dispatched.
    void PostInput(uint32_t count) { *m_pendingInput += count; }
    uint32_t DispatchedInput() const { return m_dispatched; }

    std::unique_ptr<platform::ICapturedProcess> StartCaptured(const platform::CaptureRequest& request,
                                                              platform::LaunchFailure& failure) override;
    platform::ShellLaunch ShellOpen(const platform::ShellRequest& request) override;
    void DispatchInput() override;
    bool StartAsSignedInUser(const std::string& path, const std::string& directory,
                             platform::LaunchFailure& failure) override;
    bool OpenDocumentWith(const std::string& program, const std::string& document, uint32_t& error) override;

    struct Program;

private:
    // Records a launch without a program yet; returns its index. m_lock is held.
    size_t RecordLocked(const ProcessRun& run);
    // Records the launch as number `index` and finds its reply (after the script's effect):
    // false when it fails to launch, with the error in reply.launchError.
    bool Launch(const ProcessRun& run, ScriptedCommand& reply, size_t& index);
    // Records and starts a program that nobody waits for; false with its launch error.
    bool StartUnwaited(const ProcessRun& run, uint32_t& error);
    // Starts the program of launch `index`.
    std::shared_ptr<Program> Begin(size_t index, const ScriptedCommand& reply, size_t keepBytes);

    mutable std::mutex m_lock;
    std::vector<std::pair<std::string, ScriptedCommand>> m_scripts;
    std::vector<ProcessRun> m_runs;
    std::vector<std::shared_ptr<Program>> m_programs;  // parallel to m_runs; null when not started
    platform::LaunchFailure m_userStartRefusal;  // step None: user starts go ahead
    std::shared_ptr<std::atomic<uint32_t>> m_pendingInput;
    std::atomic<uint32_t> m_dispatched{0};
};

}  // namespace sim
