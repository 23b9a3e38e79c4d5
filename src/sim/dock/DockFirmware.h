#pragma once
// The firmware every chip of a virtual dock runs, as someone looking at the dock tells it, and the
// version an image for one of them carries, read where that chip keeps its own: each hub (the
// version both its sides report), the hub maker's Power Delivery controllers behind it, and the
// chips behind its I2C bridge. Components are named by the update program's tokens ("hub", "pd",
// "ds", "mcu").
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/dock/BridgedChip.h"

namespace sim {

class VirtualDock;

struct DockChip {
    size_t hub = 0;  // the hub it is, or sits behind
    ChipFirmware firmware;
};

class DockFirmware {
public:
    // Every chip, hub by hub: the hub, its Power Delivery controllers, its bridged chips in the
    // order they were attached.
    static std::vector<DockChip> List(VirtualDock& dock);
    // The version that `image` carries for the chip of `component` that is hub `hub` or sits
    // behind it; none when there is no such chip or the image carries no version it would boot.
    static std::optional<uint32_t> ImageVersion(VirtualDock& dock, size_t hub, const std::string& component,
                                                const std::vector<uint8_t>& image);
};

}  // namespace sim
