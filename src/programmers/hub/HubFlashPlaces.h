#pragma once
// The places of a hub's SPI flash where a component keeps an image, and which of them meet. Each
// component's two banks lie apart in the chip's layout; but a series 3 hub without "FWRecovery"
// keeps its host-bridge image right behind its own image, in the window of its own bank B (64 KB),
// and a Power Delivery controller that shares the hub's flash keeps its image there too. A write
// that lands on a place of another component would destroy that component's image: the hub
// programmer reads what lies at every such place before it erases anything.
#include <cstdint>
#include <string>
#include <vector>

#include "programmers/HubFlashReach.h"
#include "usb/ComponentType.h"
#include "usb/HubChipProfile.h"

namespace kvi {

// A place where `owner` may keep an image.
struct KeptPlace {
    ComponentType owner = ComponentType::None;
    FlashRegion region;
    // The Power Delivery controller that shares the hub's flash keeps its image here; whatever
    // lies there is the controller's.
    bool controller = false;
};

// What the lines call an image of `type` that lies in the hub's flash: "a host-bridge image".
const char* KeptImageName(ComponentType type);
// The same of an image found at a place of `type`, whose chip tags name the hub family `family`,
// in the flash of a hub of chip series `series`: a hub image of another family is another chip's
// ("an image of a hub of chip series 5").
std::string KeptImageName(ComponentType type, int32_t family, int32_t series);

// The controller's place in the flash it shares with the hub: its image from 64 KB on, at most
// 64 KB long.
constexpr FlashRegion kSharedControllerPlace{0x10000, 0x10000};

// A series 3 hub without "FWRecovery" keeps its host-bridge image behind its own image, in the
// window of its own bank B; these tell whether the hub's layout has that place, and where it is.
bool KeepsHostBridgeBehindHub(const HubChipProfile& profile);
FlashRegion HostBridgeBehindHubPlace(const HubChipProfile& profile);

// Every place of the hub's flash where a component may keep an image: each listed component's
// banks A and B, on series 3 the host-bridge image behind the hub's own (64 KB), and, where
// `controllerMayShare`, the place of a Power Delivery controller that shares the flash.
std::vector<KeptPlace> KeptPlaces(const HubChipProfile& profile, bool controllerMayShare);

}  // namespace kvi
