#pragma once
// The components of a dock that the tool can program, and the per-component constants that the
// device list, the filters, the port scan and the hub programmer look up.
#include <cstdint>
#include <string_view>

namespace kvi {

enum class ComponentType : int32_t {
    Hub = 0,
    PD = 1,
    Dev = 2,
    SD = 3,
    SIM = 4,
    Scaler = 5,
    Mcu = 6,
    None = 7,
};

// Number of real component types (Hub to Mcu); arrays indexed by component have this size.
constexpr int kComponentTypeCount = 7;

// The type for a number; None for anything outside 0-6.
ComponentType ComponentFromNumber(int32_t number);
// True for Hub to Mcu.
bool IsRealComponent(ComponentType type);

// The bit of the type in a component mask; 0 for None.
uint32_t ComponentMaskBit(ComponentType type);
// "Hub", "PD", "Dev", "SD", "SIM", "Scaler", "Mcu"; empty for None.
std::string_view ComponentDisplayName(ComponentType type);
// The token of the type in the target-dock settings ("hub", "pd", "hb", "sd", "sc", "ds", "mcu");
// empty for None.
std::string_view ComponentSettingsToken(ComponentType type);
// "SD" or "SC" for the card-reader functions found on hub ports; empty for every other type.
std::string_view ComponentPortSuffix(ComponentType type);
// The four characters a valid bank image of the type carries in its bank header ("XROM", "PRDY",
// "HOST", "RDSD", "RDSC"); empty for the types that have no bank in the hub's flash.
std::string_view ComponentBankTag(ComponentType type);

}  // namespace kvi
