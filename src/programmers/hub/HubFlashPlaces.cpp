/*
 * Works out where in a hub's SPI flash each component may keep an image, and what to call an image
 * found there. KeptPlaces walks the profile's component list and adds bank A for each component
 * with a nonzero image size, plus bank B when the profile is dual-bank. It then adds the series 3
 * host-bridge place behind the hub's own bank B, and last the shared controller place when asked.
 * KeptImageName turns a place's type, and for hub places the family found in the image's tags,
 * into the text used in messages.
 */
#include "programmers/hub/HubFlashPlaces.h"

#include "programmers/hub/HubImageFormat.h"

namespace kvi {
namespace {

constexpr int32_t kSeriesHostBridgeBehindHub = 3;

}  // namespace

const char* KeptImageName(ComponentType type) {
    switch (type) {
        case ComponentType::Hub: return "an image of the hub's own firmware";
        case ComponentType::PD: return "a Power Delivery image";
        case ComponentType::Dev: return "a host-bridge image";
        case ComponentType::SD: return "an SD card-reader image";
        case ComponentType::SIM: return "a SIM card-reader image";
        default: return "an image";
    }
}

std::string KeptImageName(ComponentType type, int32_t family, int32_t series) {
    // An image whose tags name no family, or the hub's own series, is the hub's own image, and so
    // is any non-hub type. For example, family 5 found on a series 3 hub gives "an image of a hub
    // of chip series 5".
    if (type != ComponentType::Hub || family == kHubFamilyUnknown || family == series) return KeptImageName(type);
    return "an image of a hub of chip series " + std::to_string(family);
}

bool KeepsHostBridgeBehindHub(const HubChipProfile& profile) {
    return profile.Series == kSeriesHostBridgeBehindHub && profile.ListsComponent(ComponentType::Dev);
}

FlashRegion HostBridgeBehindHubPlace(const HubChipProfile& profile) {
    // Starts at the hub's own bank B address but takes its length from the host-bridge image size,
    // not the hub's.
    return {profile.BankAddressOf(kBankB, ComponentType::Hub), profile.ImageSizeOf(ComponentType::Dev)};
}

std::vector<KeptPlace> KeptPlaces(const HubChipProfile& profile, bool controllerMayShare) {
    std::vector<KeptPlace> places;
    for (ComponentType type : profile.Components) {
        const uint32_t size = profile.ImageSizeOf(type);
        // A listed component with no image size in this profile gets no place in either bank.
        if (size == 0) continue;
        places.push_back({type, {profile.BankAddressOf(kBankA, type), size}, false});
        if (profile.DualBank) places.push_back({type, {profile.BankAddressOf(kBankB, type), size}, false});
    }
    if (KeepsHostBridgeBehindHub(profile)) places.push_back({ComponentType::Dev, HostBridgeBehindHubPlace(profile), false});
    // Only this place is flagged as the controller's, so whatever is read there is counted as the
    // controller's image.
    if (controllerMayShare) places.push_back({ComponentType::PD, kSharedControllerPlace, true});
    return places;
}

}  // namespace kvi
