#pragma once
// The check that ends an update run on the virtual dock: each chip an update named runs the
// version its image carries, read where that chip keeps its own (sim::DockFirmware). It tells
// what it finds line by line.
#include <functional>
#include <string>
#include <vector>

#include "sim/dock/DockFirmware.h"

namespace sim {
class VirtualDock;
}  // namespace sim

namespace dockupdate {

// A component (its settings token: "hub", "pd", "ds", "mcu") and the image written into it.
struct UpdatedChip {
    std::string component;
    std::string image;
};

class FirmwareCheck {
public:
    using Say = std::function<void(const std::string&)>;

    // "  hub 1: hub 1 (hub), runs 0x0101", one line per chip of the dock, after `heading`.
    static void Report(sim::VirtualDock& dock, const char* heading, const Say& say);
    // True when every chip named runs its image's version; each one that does not is told.
    static bool EveryChipUpdated(sim::VirtualDock& dock, const std::vector<UpdatedChip>& chips, const Say& say);
    // The images the dialog's settings file `path` names for its item list: the sections "Hub1",
    // "PD1" and "Scaler" as the digits of "IspItems" use them (hub, Power Delivery, scaler).
    static std::vector<UpdatedChip> DialogItems(const std::string& path);
};

}  // namespace dockupdate
