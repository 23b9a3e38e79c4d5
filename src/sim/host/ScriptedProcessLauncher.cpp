/*
 * Answers the host's process launches from scripts. Each launch is recorded first, then matched
 * against the scripts, newest first, and a matched script's effect may rewrite its reply. A
 * successful launch gets a shared Program. Both the returned ScriptedProcess handle and the
 * launcher's State queries read that Program's state, exit code and output under the program's own
 * lock. Time comes only from the installed clock, so a Wait sleeps that clock for just as long as
 * the program still needs. Window input is a shared atomic counter that PostInput raises,
 * DispatchInput lowers and waits may watch.
 */
#include "sim/host/ScriptedProcessLauncher.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/Wildcard.h"

namespace sim {

using platform::ProcessWait;

// A launched program: it ends at `endTick` of the installed clock unless it hangs or is
// terminated first.
struct ScriptedProcessLauncher::Program {
    // Only the first keepBytes of the scripted output are kept, and shell and unwaited launches
    // pass 0, so their programs print nothing. The end tick counts from when the program is begun,
    // after the script's effect has run.
    Program(const ScriptedCommand& reply, size_t keepBytes)
        : output(reply.output.substr(0, std::min(keepBytes, reply.output.size()))),
          exitCode(reply.exitCode),
          hangs(reply.hangs),
          endTick(platform::Clock().TickMs() + reply.runMs) {}

    // Takes the program's lock; callers already holding it use StateLocked instead.
    RunState State() {
        std::lock_guard<std::mutex> guard(lock);
        return StateLocked();
    }

    // Termination outranks everything else; a hanging program stays Running until terminated, and
    // any other only until the clock reaches endTick.
    RunState StateLocked() const {
        if (terminated) return RunState::Terminated;
        return hangs || platform::Clock().TickMs() < endTick ? RunState::Running : RunState::Ended;
    }

    std::mutex lock;
    std::string output;
    // How much of output Read has handed out so far.
    size_t readPos = 0;
    uint32_t exitCode;
    bool hangs;
    uint64_t endTick;
    bool terminated = false;
};

namespace {

class ScriptedProcess : public platform::ICapturedProcess {
public:
    using Program = ScriptedProcessLauncher::Program;

    ScriptedProcess(std::shared_ptr<Program> program, std::shared_ptr<std::atomic<uint32_t>> pendingInput)
        : m_program(std::move(program)), m_pendingInput(std::move(pendingInput)) {}

    // Pending input is reported before anything else and is not consumed here. Example with
    // endTick 1000 at tick 900: a 500 ms wait sleeps 100 ms and reports Ended, while a 50 ms wait
    // sleeps 50 ms and reports TimedOut.
    ProcessWait Wait(uint32_t ms, bool wakeOnInput) override {
        if (wakeOnInput && *m_pendingInput > 0) return ProcessWait::Input;
        uint64_t sleep = ms;
        ProcessWait result = ProcessWait::TimedOut;
        {
            std::lock_guard<std::mutex> guard(m_program->lock);
            if (m_program->StateLocked() != RunState::Running) return ProcessWait::Ended;
            if (m_program->hangs && ms == platform::kInfinite) {
                // Nothing could ever end it: an endless wait would hang the test.
                m_lastError = kWaitNeverEnds;
                return ProcessWait::Failed;
            }
            // Cannot wrap: a program that does not hang is still Running only while the tick is
            // below endTick.
            uint64_t remaining = m_program->endTick - platform::Clock().TickMs();
            if (!m_program->hangs && remaining <= ms) {
                sleep = remaining;
                result = ProcessWait::Ended;
            }
        }
        // Sleeps outside the program's lock, so Terminate and Read from other threads can proceed
        // during the wait.
        platform::Clock().Sleep(static_cast<uint32_t>(sleep));
        return result;
    }

    bool Terminate() override {
        std::lock_guard<std::mutex> guard(m_program->lock);
        // Only a running program is marked, so one that already ended keeps its scripted exit
        // code; success is reported either way.
        if (m_program->StateLocked() == RunState::Running) m_program->terminated = true;
        return true;
    }

    bool ExitCode(uint32_t& code) override {
        std::lock_guard<std::mutex> guard(m_program->lock);
        switch (m_program->StateLocked()) {
            case RunState::Running: code = platform::kStillActive; break;
            case RunState::Terminated: code = ScriptedProcessLauncher::kTerminatedExitCode; break;
            default: code = m_program->exitCode; break;
        }
        return true;
    }

    uint32_t LastError() const override { return m_lastError; }

    // The whole output is readable at once, even while the program runs. Each call continues where
    // the last one stopped, and once everything is read it returns true with done 0.
    bool Read(void* data, size_t size, size_t& done) override {
        std::lock_guard<std::mutex> guard(m_program->lock);
        done = 0;
        if (data == nullptr && size > 0) return false;
        done = std::min(size, m_program->output.size() - m_program->readPos);
        std::copy_n(m_program->output.data() + m_program->readPos, done, static_cast<char*>(data));
        m_program->readPos += done;
        return true;
    }

private:
    static constexpr uint32_t kWaitNeverEnds = 1460;  // ERROR_TIMEOUT

    std::shared_ptr<Program> m_program;
    std::shared_ptr<std::atomic<uint32_t>> m_pendingInput;
    uint32_t m_lastError = 0;
};

// For example "tool" and "-v" give "tool -v", and an empty program gives just the arguments.
std::string CommandText(const std::string& program, const std::string& arguments) {
    if (program.empty()) return arguments;
    if (arguments.empty()) return program;
    return program + " " + arguments;
}

}  // namespace

ScriptedProcessLauncher::ScriptedProcessLauncher()
    : m_pendingInput(std::make_shared<std::atomic<uint32_t>>(0)) {}

ScriptedProcessLauncher::~ScriptedProcessLauncher() = default;

void ScriptedProcessLauncher::Script(const std::string& pattern, ScriptedCommand command) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_scripts.emplace_back(pattern, std::move(command));
}

std::vector<ProcessRun> ScriptedProcessLauncher::Runs() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_runs;
}

std::vector<std::string> ScriptedProcessLauncher::Texts() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> texts;
    for (const auto& run : m_runs) texts.push_back(run.text);
    return texts;
}

RunState ScriptedProcessLauncher::State(size_t index) const {
    std::shared_ptr<Program> program;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (index < m_programs.size()) program = m_programs[index];
    }
    return program ? program->State() : RunState::NotStarted;
}

// Takes one unit of pending input if there is any. A failed compare-exchange reloads `pending`, so
// the loop retries with the new count and stops once it reaches 0. Only a unit actually taken
// counts as dispatched.
void ScriptedProcessLauncher::DispatchInput() {
    uint32_t pending = *m_pendingInput;
    while (pending > 0 && !m_pendingInput->compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending > 0) ++m_dispatched;
}

void ScriptedProcessLauncher::RefuseUserStarts(const platform::LaunchFailure& failure) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_userStartRefusal = failure;
}

// Keeps m_programs the same length as m_runs, its slot null until Begin fills it.
size_t ScriptedProcessLauncher::RecordLocked(const ProcessRun& run) {
    m_runs.push_back(run);
    m_programs.push_back(nullptr);
    return m_runs.size() - 1;
}

// Recording comes first, so unscripted launches still show in Runs. The reverse search makes the
// latest matching script win. `reply` is a copy, so an effect's changes never reach the stored
// script.
bool ScriptedProcessLauncher::Launch(const ProcessRun& run, ScriptedCommand& reply, size_t& index) {
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        index = RecordLocked(run);
        for (auto it = m_scripts.rbegin(); it != m_scripts.rend() && !found; ++it) {
            if (platform::WildcardMatch(it->first, run.text)) {
                reply = it->second;
                found = true;
            }
        }
    }
    if (!found) {
        reply.launchError = kFileNotFound;
        return false;
    }
    // The effect runs without m_lock held, so it can call launcher methods that take that lock
    // without deadlocking.
    if (reply.effect) reply.effect(run, reply);
    return reply.launchError == 0;
}

// Creates the program before taking the lock; `index` must be a launch already recorded by Launch.
std::shared_ptr<ScriptedProcessLauncher::Program> ScriptedProcessLauncher::Begin(size_t index,
                                                                                 const ScriptedCommand& reply,
                                                                                 size_t keepBytes) {
    auto program = std::make_shared<Program>(reply, keepBytes);
    std::lock_guard<std::mutex> guard(m_lock);
    m_programs[index] = program;
    return program;
}

std::unique_ptr<platform::ICapturedProcess> ScriptedProcessLauncher::StartCaptured(
    const platform::CaptureRequest& request, platform::LaunchFailure& failure) {
    // A failed launch reports the process step with the script's error or the not-found error, and
    // returns no handle.
    failure = {};
    ProcessRun run{RunKind::Captured, request.application, request.commandLine, request.directory,
                   CommandText(request.application, request.commandLine)};
    ScriptedCommand reply;
    size_t index = 0;
    if (!Launch(run, reply, index)) {
        failure = {platform::LaunchStep::Process, reply.launchError};
        return nullptr;
    }
    return std::make_unique<ScriptedProcess>(Begin(index, reply, request.keepBytes), m_pendingInput);
}

platform::ShellLaunch ScriptedProcessLauncher::ShellOpen(const platform::ShellRequest& request) {
    platform::ShellLaunch out;
    ProcessRun run{RunKind::Shell, request.file, request.parameters, request.directory,
                   CommandText(request.file, request.parameters)};
    ScriptedCommand reply;
    size_t index = 0;
    if (!Launch(run, reply, index)) {
        out.error = reply.launchError;
        return out;
    }
    out.launched = true;
    out.instance = reply.instance;
    // The shell launch counts as launched even with an instance of 32 or less. A process handle is
    // given only for a higher instance, and only when the script says a new process started.
    if (reply.instance > 32 && reply.newProcess) {
        out.process = std::make_unique<ScriptedProcess>(Begin(index, reply, 0), m_pendingInput);
    }
    return out;
}

bool ScriptedProcessLauncher::StartUnwaited(const ProcessRun& run, uint32_t& error) {
    ScriptedCommand reply;
    size_t index = 0;
    error = 0;
    if (!Launch(run, reply, index)) {
        error = reply.launchError;
        return false;
    }
    // The program is registered so State can follow it, but no handle is returned to anyone.
    Begin(index, reply, 0);
    return true;
}

bool ScriptedProcessLauncher::StartAsSignedInUser(const std::string& path, const std::string& directory,
                                                  platform::LaunchFailure& failure) {
    failure = {};
    const ProcessRun run{RunKind::Program, path, "", directory, path, RunRights::SignedInUser};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The refusal is checked under the lock, which is released before StartUnwaited takes it
        // again. The refused try is recorded without a program, so State reports NotStarted for
        // it.
        if (m_userStartRefusal.step != platform::LaunchStep::None) {
            RecordLocked(run);
            failure = m_userStartRefusal;
            return false;
        }
    }
    uint32_t error = 0;
    if (StartUnwaited(run, error)) return true;
    failure = {platform::LaunchStep::Process, error};
    return false;
}

bool ScriptedProcessLauncher::OpenDocumentWith(const std::string& program, const std::string& document,
                                               uint32_t& error) {
    // Recorded as a Document run with the document as its arguments.
    return StartUnwaited({RunKind::Document, program, document, "", CommandText(program, document)}, error);
}

}  // namespace sim
