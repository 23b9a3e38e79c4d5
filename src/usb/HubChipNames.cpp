/*
 * Turns a hub's series number and decoded strings into display names. Series 2 and 3 read a
 * bonding value from byte 9 of the dynamic string: series 2 tests one bit chosen by the static
 * string's first byte, and series 3 looks up the low seven bits in a pattern table and inserts the
 * revision character from the static string. The other series have fixed names, and two index
 * tables give short texts for series and access kinds.
 */
#include "usb/HubChipNames.h"

#include <iterator>

namespace kvi {

namespace {

constexpr size_t kModelOffset = 8;
constexpr size_t kVariantCharOffset = 4;  // static character 12, seen from the model
constexpr char kVariantCharMark = '%';

// The package variant for each bonding value (low seven bits); '%' stands for the revision
// character.
struct VariantPattern {
    uint8_t bonding;
    std::string_view pattern;
};

// clang-format off
constexpr VariantPattern kVariantPatterns[] = {
    {36, "KV6469-QMSA%"},  {100, "KV6469-QMSA%"},
    {40, "KV6469-PNRA%"},  {56, "KV6469-PNRA%"},
    {48, "KV6469-PLW%0"},  {112, "KV6469-PLW%0"},
    {60, "KV6469-QMRA%"},  {124, "KV6469-QMRA%"}, {125, "KV6469-QMRA%"},
    {126, "KV6469-QMRA%"}, {127, "KV6469-QMRA%"},
    {92, "KV6469-QMRB%"},
    {96, "KV6469-QMRA%(For Cypress)"},
    {104, "KV6469-PN1A%"},
    {105, "KV6469-PN6A%"},
    {106, "KV6469-PN7A%"},
    {120, "KV6469-PN3A%"}, {121, "KV6469-PN3A%"},
};
// clang-format on
constexpr std::string_view kVariantUnknown = "KV6469 series";

constexpr std::string_view kModelTexts[] = {"6431", "644x", "6443", "6469", "6807", "6445", "6910"};
constexpr std::string_view kDeviceKindTexts[] = {"Hub", "Billboard", "DFU", "SdCr", "SimCr"};

// A linear search on bonding & 0x7F, so 0xE4 and 0x64 both give entry 100's pattern; an unlisted
// value gives the generic series name, which holds no mark.
std::string_view PatternFor(uint8_t bonding) {
    uint8_t key = bonding & 0x7F;
    for (const VariantPattern& entry : kVariantPatterns) {
        if (entry.bonding == key) return entry.pattern;
    }
    return kVariantUnknown;
}

std::string Series2Name(const KvHubInfo* hub) {
    uint8_t version = hub ? static_cast<uint8_t>(hub->StaticString[0]) : 0;
    uint8_t bonding = hub ? static_cast<uint8_t>(hub->DynamicString[9]) : 0;
    // Static string versions 0 and 1 test bit 0x04 of the bonding value, later ones bit 0x08; a
    // set bit gives the plain name, a clear one the -S name, so a null hub gives the -S name.
    uint8_t bit = version < 2 ? 0x04 : 0x08;
    return (bonding & bit) ? "KV6443 series hub" : "KV6443-S series hub";
}

std::string Series3Name(const KvHubInfo* hub) {
    std::string_view model;
    uint8_t bonding = 0;
    // Without a hub the model stays empty and bonding 0 matches no pattern, giving "KV6469 series
    // hub".
    if (hub) {
        model = std::string_view(hub->StaticString, kHubStringSize).substr(kModelOffset);
        bonding = static_cast<uint8_t>(hub->DynamicString[9]);
    }
    return GetHubVariantName(model, bonding) + " hub";
}

}  // namespace

std::string GetHubVariantName(std::string_view model, uint8_t bonding) {
    std::string_view pattern = PatternFor(bonding);
    // Example: bonding 48 gives "KV6469-PLW%0"; with model character 4 equal to '5' the result is
    // "KV6469-PLW50", and with that character zero or absent it is "KV6469-PLW".
    size_t mark = pattern.find(kVariantCharMark);
    if (mark == std::string_view::npos) return std::string(pattern);
    char revision = model.size() > kVariantCharOffset ? model[kVariantCharOffset] : '\0';
    std::string name(pattern.substr(0, mark));
    if (revision == '\0') return name;
    name += revision;
    name += pattern.substr(mark + 1);
    return name;
}

bool SeriesNameFromModel(std::string_view model, uint8_t bonding, std::string& out) {
    // Only the first four characters decide the series; whatever follows them is passed on to
    // GetHubVariantName for the revision.
    std::string_view code = model.substr(0, 4);
    if (code == "6469") {
        out = GetHubVariantName(model, bonding);
        return true;
    }
    if (code == "6445") {
        out = "KV6445 series";
        return true;
    }
    return false;
}

std::string SeriesDisplayName(int32_t series, const KvHubInfo* hub) {
    switch (series) {
        case 0: return "KV6431 series hub (SPI FLASH)";
        case 1: return "KV644x-41/42 series hub (SPI FLASH)";
        case 2: return Series2Name(hub);
        case 3: return Series3Name(hub);
        case 4: return "KV6807 series hub";
        case 5: return "KV6445 series hub";
        default: return "Unknown";
    }
}

std::string_view SeriesModelText(int32_t series) {
    // A negative or too large series gives an empty view rather than indexing past the table.
    return series >= 0 && series < static_cast<int32_t>(std::size(kModelTexts))
               ? kModelTexts[series]
               : std::string_view();
}

std::string_view DeviceKindText(uint32_t accessKind) {
    return accessKind < std::size(kDeviceKindTexts) ? kDeviceKindTexts[accessKind]
                                                    : std::string_view();
}

}  // namespace kvi
