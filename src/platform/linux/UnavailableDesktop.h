#pragma once
// The Linux machine runs no Windows programs and has no Windows desktop: the process list of the
// Windows programs the system looks for cannot be taken, and no top-level window exists to be
// found or told of a setting change. Tests and the Linux program install the virtual host's
// processes and windows instead.
#include "platform/RunningProcesses.h"
#include "platform/TopLevelWindows.h"

namespace platform {

class UnavailableRunningProcesses : public IRunningProcesses {
public:
    bool Snapshot(std::vector<RunningProcess>& out) override {
        out.clear();
        return false;
    }
    bool ModulePath(uint32_t, std::string&) override { return false; }
    Termination Terminate(uint32_t, uint32_t) override { return Termination::CannotOpen; }
};

class NoTopLevelWindows : public ITopLevelWindows {
public:
    bool ClassExists(const std::string&) override { return false; }
    bool BroadcastSettingChange(const std::string&, uint32_t) override { return false; }
};

}  // namespace platform
