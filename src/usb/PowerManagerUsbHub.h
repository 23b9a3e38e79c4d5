#pragma once
// USB selective-suspend control: on Windows 8 and later the setting of the active power plan
// (AC and DC), on Vista and 7 the "EnableSelectiveSuspend" value of each hub's device key, written
// while the hub is disabled. The manager remembers what was there before its first change and puts
// exactly that back: Restore is the program's exit step, the destructor a backstop for a program
// that ends without it.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/Singleton.h"
#include "usb/IPowerManager.h"
#include "usb/PowerPlanCommands.h"

namespace kvi {

// Disables or enables a hub: 0, kSetupInstallParamsFailed or kSetupChangeStateFailed.
Result ChangeHubState(const std::string& instanceId, bool enable);

class PowerManagerUsbHub : public IPowerManager, public Singleton<PowerManagerUsbHub> {
    friend class Singleton<PowerManagerUsbHub>;

public:
    ~PowerManagerUsbHub() override;

    void SetOptions(bool enabled, bool restoreOnExit) override;
    Result SetSelectiveSuspend(const std::vector<std::string>& instanceIds, uint8_t value) override;
    bool SwitchesEachHub() const override { return !m_windows8 && m_vista; }

    Result SetSelectiveSuspendPowerPlan(uint8_t value);
    Result SetSelectiveSuspendRegedit(const std::vector<std::string>& instanceIds, uint8_t value);
    // Writes back every hub's remembered value (deleting the values that were absent); the hubs
    // put back are forgotten.
    Result RestoreSelectiveSuspendRegedit();
    // Puts back the plan and the hubs; returns the first failure.
    Result Restore();

    // What the manager remembers (tests).
    bool PlanChanged() const { return m_planOriginal.has_value(); }
    size_t RememberedHubs() const { return m_hubs.size(); }

private:
    PowerManagerUsbHub();

    // The value a hub's device key held before the first change; nothing when it was absent.
    using HubOriginal = std::optional<uint32_t>;

    // Notes the plan value just written, or found there (`result` kOk: the plan holds it); the plan
    // is back at its original when that was it.
    void NoteHeld(const PlanIndexes& values, Result result);
    Result RestorePowerPlan();
    void Remember(const std::string& instanceId, const HubOriginal& original, uint8_t value);
    // Waits the hubs' outage, then enables each; the first failure goes to `result`.
    void EnableHubs(const char* name, const std::vector<std::string>& hubs, Result& result);

    bool m_enabled = true;
    bool m_restoreOnExit = true;
    bool m_windows8 = false;
    bool m_vista = false;
    // The plan as it was before the first change, and the scheme changed; set while the plan holds
    // a value written by the manager.
    std::optional<PlanIndexes> m_planOriginal;
    std::string m_planScheme;
    // The value last written to the plan or found there, and whether the plan holds it.
    PlanIndexes m_planWritten;
    bool m_planHolds = false;
    std::map<std::string, HubOriginal> m_hubs;
};

}  // namespace kvi
