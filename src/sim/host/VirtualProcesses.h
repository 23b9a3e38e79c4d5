#pragma once
// The virtual host's running processes and their top-level windows. A process has an executable
// file (its snapshot name is that file's name), may refuse to be opened or to end, and may own a
// top-level window of a class; the window lives with its process. A program file can be provided
// to the scripted launcher, so that starting it as the signed-in user starts such a process,
// whose window then appears only at a given check of its class (a program still starting up), or
// never. Every broadcast of a setting change is recorded.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunningProcesses.h"
#include "platform/TopLevelWindows.h"
#include "sim/host/ScriptedProcessLauncher.h"

namespace sim {

struct VirtualProcessSpec {
    std::string modulePath;   // the executable file's full path
    bool opens = true;        // false: it cannot be opened (neither queried nor terminated)
    bool ends = true;         // false: terminating it fails
    std::string windowClass;  // the class of its top-level window; empty: none
    // The check of `windowClass` (counted from the process's start) from which its window exists:
    // 1 finds it at the first check; none: it never appears.
    std::optional<int> windowAtCheck = 1;
};

struct SettingBroadcast {
    std::string area;
    uint32_t timeoutMs = 0;
};

class VirtualProcesses : public platform::IRunningProcesses, public platform::ITopLevelWindows {
public:
    // Starts a process; it comes last in the snapshot. Returns its id.
    uint32_t Start(const VirtualProcessSpec& spec);
    // Scripts `launcher` so that starting `spec.modulePath` as the signed-in user starts a
    // process of `spec`.
    void ProvideProgram(ScriptedProcessLauncher& launcher, const VirtualProcessSpec& spec);
    // Called with a process's id just before a termination of it succeeds.
    void OnTerminate(std::function<void(uint32_t)> hook);

    bool Running(uint32_t id) const;
    // The exit code of a terminated process; none while it runs or when unknown.
    std::optional<uint32_t> ExitCode(uint32_t id) const;
    // The ids of the running processes started from `modulePath` (compared as on Windows).
    std::vector<uint32_t> RunningFrom(const std::string& modulePath) const;
    std::vector<SettingBroadcast> Broadcasts() const;

    bool Snapshot(std::vector<platform::RunningProcess>& out) override;
    bool ModulePath(uint32_t id, std::string& path) override;
    platform::Termination Terminate(uint32_t id, uint32_t exitCode) override;
    bool ClassExists(const std::string& className) override;
    bool BroadcastSettingChange(const std::string& area, uint32_t timeoutMs) override;

private:
    struct Process {
        uint32_t id = 0;
        VirtualProcessSpec spec;
        int checks = 0;  // checks of its window class so far
    };
    static std::string FileName(const std::string& path);

    mutable std::mutex m_lock;
    std::vector<Process> m_running;  // in snapshot order
    std::map<uint32_t, uint32_t> m_exitCodes;
    std::vector<SettingBroadcast> m_broadcasts;
    std::function<void(uint32_t)> m_onTerminate;
    uint32_t m_nextId = 0x1A0C;
};

}  // namespace sim
