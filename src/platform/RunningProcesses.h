#pragma once
// The processes running on the machine: a snapshot of them, the executable file of one, and
// terminating one with an exit code.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One entry of a process snapshot.
struct RunningProcess {
    uint32_t id = 0;
    std::string exeName;  // the executable's file name, as the system reports it
};

enum class Termination {
    Done,        // the process was terminated
    CannotOpen,  // the process cannot be opened with the right to terminate it
    Failed,      // it was opened, but terminating it failed
};

class IRunningProcesses {
public:
    virtual ~IRunningProcesses() = default;
    // Every running process, in the snapshot's order. False when no snapshot can be taken.
    virtual bool Snapshot(std::vector<RunningProcess>& out) = 0;
    // The full path of the process's executable file. False when the process cannot be opened
    // for querying and reading, or the path cannot be read.
    virtual bool ModulePath(uint32_t id, std::string& path) = 0;
    virtual Termination Terminate(uint32_t id, uint32_t exitCode) = 0;
};

}  // namespace platform
