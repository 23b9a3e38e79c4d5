/*
 * Keeps the running processes in start order with their specs, the exit codes of terminated
 * processes, and the recorded setting broadcasts, all under one mutex. Processes come from Start,
 * either called directly or through the launcher when it runs a program given to ProvideProgram.
 * The snapshot, module-path, window-check and termination calls then read and change that list.
 */
#include "sim/host/VirtualProcesses.h"

#include <algorithm>

#include "platform/Wildcard.h"

namespace sim {

std::string VirtualProcesses::FileName(const std::string& path) {
    // Both separators count, so "C:/a/b.exe" and "C:\a\b.exe" both give "b.exe".
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

uint32_t VirtualProcesses::Start(const VirtualProcessSpec& spec) {
    std::lock_guard<std::mutex> guard(m_lock);
    const uint32_t id = m_nextId;
    // Ids start at m_nextId and are never reused after a termination.
    m_nextId += 4;  // process ids are multiples of 4, as on Windows
    m_running.push_back({id, spec, 0});
    return id;
}

void VirtualProcesses::ProvideProgram(ScriptedProcessLauncher& launcher, const VirtualProcessSpec& spec) {
    ScriptedCommand command;
    command.hangs = true;  // runs until it is terminated
    // The spec is copied into the closure, so each launch starts a new process with the same spec.
    command.effect = [this, spec](const ProcessRun& run, ScriptedCommand& reply) {
        if (run.kind == RunKind::Program) {
            Start(spec);
        } else {
            reply.launchError = ScriptedProcessLauncher::kFileNotFound;  // only started as a program here
        }
    };
    launcher.Script(spec.modulePath, command);
}

void VirtualProcesses::OnTerminate(std::function<void(uint32_t)> hook) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_onTerminate = std::move(hook);
}

bool VirtualProcesses::Running(uint32_t id) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::any_of(m_running.begin(), m_running.end(), [id](const Process& p) { return p.id == id; });
}

std::optional<uint32_t> VirtualProcesses::ExitCode(uint32_t id) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_exitCodes.find(id);
    if (it == m_exitCodes.end()) return std::nullopt;
    return it->second;
}

std::vector<uint32_t> VirtualProcesses::RunningFrom(const std::string& modulePath) const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint32_t> ids;
    for (const Process& p : m_running) {
        if (platform::SameNameWithoutCase(p.spec.modulePath, modulePath)) ids.push_back(p.id);
    }
    return ids;
}

std::vector<SettingBroadcast> VirtualProcesses::Broadcasts() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_broadcasts;
}

// Always succeeds and lists only file names, in start order.
bool VirtualProcesses::Snapshot(std::vector<platform::RunningProcess>& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    out.clear();
    for (const Process& p : m_running) out.push_back({p.id, FileName(p.spec.modulePath)});
    return true;
}

bool VirtualProcesses::ModulePath(uint32_t id, std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Process& p : m_running) {
        // A process that cannot be opened is reported as not found, just as an unknown id is.
        if (p.id != id || !p.spec.opens) continue;
        path = p.spec.modulePath;
        return true;
    }
    return false;
}

platform::Termination VirtualProcesses::Terminate(uint32_t id, uint32_t exitCode) {
    std::function<void(uint32_t)> hook;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = std::find_if(m_running.begin(), m_running.end(), [id](const Process& p) { return p.id == id; });
        if (it == m_running.end() || !it->spec.opens) return platform::Termination::CannotOpen;
        if (!it->spec.ends) return platform::Termination::Failed;
        // The hook is copied and called outside the lock, so it may call back into this object.
        hook = m_onTerminate;
    }
    if (hook) hook(id);
    std::lock_guard<std::mutex> guard(m_lock);
    // The process is looked up again because the hook may already have ended it; in that case this
    // call reports CannotOpen.
    auto it = std::find_if(m_running.begin(), m_running.end(), [id](const Process& p) { return p.id == id; });
    if (it == m_running.end()) return platform::Termination::CannotOpen;
    m_running.erase(it);
    m_exitCodes[id] = exitCode;
    return platform::Termination::Done;
}

bool VirtualProcesses::ClassExists(const std::string& className) {
    std::lock_guard<std::mutex> guard(m_lock);
    bool found = false;
    for (Process& p : m_running) {
        // Every matching process counts the check, since the loop does not stop at a match.
        // Example: with windowAtCheck 3, the first two checks return false and the third returns
        // true.
        if (p.spec.windowClass.empty() || !platform::SameNameWithoutCase(p.spec.windowClass, className)) continue;
        ++p.checks;
        found = found || (p.spec.windowAtCheck && p.checks >= *p.spec.windowAtCheck);
    }
    return found;
}

bool VirtualProcesses::BroadcastSettingChange(const std::string& area, uint32_t timeoutMs) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The broadcast is recorded and always acknowledged; no process is told of it.
    m_broadcasts.push_back({area, timeoutMs});
    return true;
}

}  // namespace sim
