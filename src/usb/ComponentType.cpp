/*
 * Maps each real component type to a row of constants indexed by its enum value, and anything else
 * to an all-empty row.
 */
#include "usb/ComponentType.h"

namespace kvi {

namespace {

struct ComponentTraits {
    uint32_t maskBit;
    std::string_view displayName;
    std::string_view settingsToken;
    std::string_view portSuffix;
    std::string_view bankTag;
};

// clang-format off
constexpr ComponentTraits kTraits[kComponentTypeCount] = {
    {0x01, "Hub", "hub", "", "XROM"},
    {0x02, "PD", "pd", "", "PRDY"},
    {0x04, "Dev", "hb", "", "HOST"},
    {0x08, "SD", "sd", "SD", "RDSD"},
    {0x10, "SIM", "sc", "SC", "RDSC"},
    {0x20, "Scaler", "ds", "", ""},
    {0x40, "Mcu", "mcu", "", ""},
};
// clang-format on

constexpr ComponentTraits kNoTraits = {0, "", "", "", ""};

// Out-of-range values, such as an arbitrary int cast to the enum, get kNoTraits instead of reading
// past kTraits.
const ComponentTraits& TraitsOf(ComponentType type) {
    return IsRealComponent(type) ? kTraits[static_cast<int32_t>(type)] : kNoTraits;
}

}  // namespace

// Example: 3 gives SD, while 7 and -1 give None.
ComponentType ComponentFromNumber(int32_t number) {
    return number >= 0 && number < kComponentTypeCount ? static_cast<ComponentType>(number)
                                                       : ComponentType::None;
}

// The range is checked because ComponentType can hold any int32 after a cast.
bool IsRealComponent(ComponentType type) {
    auto number = static_cast<int32_t>(type);
    return number >= 0 && number < kComponentTypeCount;
}

uint32_t ComponentMaskBit(ComponentType type) { return TraitsOf(type).maskBit; }
std::string_view ComponentDisplayName(ComponentType type) { return TraitsOf(type).displayName; }
std::string_view ComponentSettingsToken(ComponentType type) { return TraitsOf(type).settingsToken; }
std::string_view ComponentPortSuffix(ComponentType type) { return TraitsOf(type).portSuffix; }
std::string_view ComponentBankTag(ComponentType type) { return TraitsOf(type).bankTag; }

}  // namespace kvi
