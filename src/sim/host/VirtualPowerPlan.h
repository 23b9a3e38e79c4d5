#pragma once
// The virtual host's power plan behind its power-configuration tool: the active scheme and the USB
// selective-suspend setting's AC and DC indexes, answered and changed by "powercfg.exe" in the
// system folder as the scripted process launcher runs it. A refused command ends with exit code 1
// and changes nothing. Only the tool in the system folder is scripted: a command run by any other
// path is not answered by this plan. The plan tells the dock it feeds whether idle USB devices
// may be suspended.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/host/ScriptedProcessLauncher.h"

namespace sim {

class VirtualPowerPlan {
public:
    static constexpr uint32_t kRefusedExitCode = 1;

    // Scripts the launcher for `systemDirectory` + "\powercfg.exe". The plan must outlive the
    // launcher's use.
    void Install(ScriptedProcessLauncher& launcher, const std::string& systemDirectory);

    // The plan's state and knobs.
    void SetIndexes(uint32_t ac, uint32_t dc);
    uint32_t Ac() const;
    uint32_t Dc() const;
    std::string Scheme() const;
    // Every change command (AC or DC index, activation) is refused.
    void RefuseChanges(bool refuse);
    // What the scheme query prints instead of the scheme line.
    void SetSchemeOutput(const std::string& output);
    // The change commands that took effect, in order ("AC 0", "DC 0", "ACTIVE").
    std::vector<std::string> Changes() const;

    // Tells `receiver`, now and whenever it changes, whether the plan in effect lets idle USB
    // devices suspend: its AC index is not 0 (the host runs on AC power). A changed index takes
    // effect when the scheme is made active again; SetIndexes at once. Replaces the receiver
    // before; a receiver must stay valid until it is replaced or the plan goes.
    using SuspendReceiver = std::function<void(bool allowed)>;
    void FeedSelectiveSuspend(SuspendReceiver receiver);

private:
    void Answer(const ProcessRun& run, ScriptedCommand& reply);
    std::string SettingQuery() const;
    bool SetIndex(const std::vector<std::string>& args, bool ac);

    mutable std::mutex m_lock;
    std::string m_scheme = "381b4222-f694-41f0-9685-ff5bb260df2e";
    uint32_t m_ac = 1;
    uint32_t m_dc = 1;
    bool m_refuse = false;
    std::optional<std::string> m_schemeOutput;
    std::vector<std::string> m_changes;
    SuspendReceiver m_receiver;
};

}  // namespace sim
