#pragma once
// The process list of Windows: a tool-help snapshot, the executable's path through a query that
// also answers for a 64-bit process seen from this 32-bit program, and termination. Names and
// paths are texts of the ANSI code page.
#include "platform/RunningProcesses.h"

namespace platform {

class Win32RunningProcesses : public IRunningProcesses {
public:
    bool Snapshot(std::vector<RunningProcess>& out) override;
    bool ModulePath(uint32_t id, std::string& path) override;
    Termination Terminate(uint32_t id, uint32_t exitCode) override;
};

}  // namespace platform
