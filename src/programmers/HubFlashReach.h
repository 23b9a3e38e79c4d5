#pragma once
// Ranges of a hub's SPI flash, and where an item's update writes in it. Several components keep
// their images in that one flash (the hub's own, a host-bridge image, the image of a Power
// Delivery controller that shares the flash): before a run writes anything, what each of its
// items will write there is told by the item's programmer (IspCtrl::ReachInHubFlash), so that a
// later item that would write over what an earlier one wrote, for another component, is refused
// first.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "usb/ComponentType.h"

namespace kvi {

// A flash range.
struct FlashRegion {
    uint32_t address = 0;
    uint32_t length = 0;
    bool operator==(const FlashRegion&) const = default;
    bool Meets(const FlashRegion& other) const {
        return length != 0 && other.length != 0 && address < other.address + other.length &&
               other.address < address + length;
    }
};

// "0x10000 to 0x1FFFF": the range's first and last address, as the tool's lines name it.
inline std::string RegionText(const FlashRegion& region) {
    char text[40];
    std::snprintf(text, sizeof text, "0x%X to 0x%X", region.address, region.address + region.length - 1);
    return text;
}

// One range of the hub's flash that an update writes (its erase included), and the component
// whose image goes there.
struct HubFlashWrite {
    FlashRegion region;
    ComponentType component = ComponentType::None;
    // The range is the place the dock keeps for this component's image alone (a Power Delivery
    // controller's image in the flash it shares with the hub): another item that writes there for
    // another component is the one at fault.
    bool componentsOwnPlace = false;
};

// Every range of the hub's flash that an item's update writes.
struct HubFlashReach {
    std::vector<HubFlashWrite> writes;
    // Where the writes land hangs on an answer of the dock that was not asked for: `writes` are
    // the ranges the update writes should the dock answer so, and may be none.
    bool unsettled = false;
};

}  // namespace kvi
