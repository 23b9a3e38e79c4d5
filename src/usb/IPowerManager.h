#pragma once
// USB selective suspend, switched off while the tool scans for the dock and put back at exit.
#include <cstdint>
#include <string>
#include <vector>

#include "core/ResultCodes.h"

namespace kvi {

class IPowerManager {
public:
    virtual ~IPowerManager() = default;
    // Whether the manager may change settings, and whether it puts them back at exit.
    virtual void SetOptions(bool enabled, bool restoreOnExit) = 0;
    // Sets selective suspend (0 off, 1 on) for the hubs with these instance IDs, or for the
    // whole power plan where the system keeps it there.
    virtual Result SetSelectiveSuspend(const std::vector<std::string>& instanceIds, uint8_t value) = 0;
    // True when SetSelectiveSuspend switches each listed hub (disabling it meanwhile), false when
    // it switches the power plan, which covers every hub whatever the list holds.
    virtual bool SwitchesEachHub() const = 0;
};

constexpr int kPowerManagerUsbHub = 0;

// Kind 0: the process-wide PowerManagerUsbHub, created on first call; any other kind: null.
IPowerManager* GetPowerManager(int kind);

}  // namespace kvi
