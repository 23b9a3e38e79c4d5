#pragma once
// The virtual Windows host around one virtual dock, as the update program runs on it: a virtual
// clock, Windows 10 facts, the class filter driver installed by its product (its key and
// services exist), no other program running, the power plan behind the power-configuration tool, and the dock behind the filter
// driver, the hub ports and device tree, device setup, WinUSB and the device-change broadcasts. Files, the console, GUIDs and
// the user interface are the machine's own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "sim/DockModelSettings.h"
#include "sim/dock/DockDescription.h"

namespace sim {
class VirtualClock;
class VirtualDock;
class VirtualOs;
}  // namespace sim

namespace dockupdate {

class DockHost {
public:
    DockHost(const sim::DockDescription& dock, const sim::DockModelSettings& settings);
    ~DockHost();
    DockHost(const DockHost&) = delete;
    DockHost& operator=(const DockHost&) = delete;

    // The host to install: the virtual pieces, the rest left to the system's implementation.
    platform::Host Host();

    sim::VirtualClock& Clock();
    sim::VirtualDock& Dock();
    // The Windows facts; change them before the host is installed.
    sim::VirtualOs& Os();
    // The power plan's selective-suspend indexes and the changes made to it, in order.
    struct PowerPlanState {
        uint32_t ac = 0;
        uint32_t dc = 0;
        std::vector<std::string> changes;
    };
    PowerPlanState PowerPlan() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

}  // namespace dockupdate
