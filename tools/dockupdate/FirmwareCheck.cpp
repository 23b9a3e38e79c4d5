#include "dockupdate/FirmwareCheck.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "platform/FileText.h"
#include "platform/Host.h"
#include "platform/IniReader.h"
#include "sim/dock/VirtualDock.h"

namespace dockupdate {
namespace {

// A chip's version as its firmware keeps it: hexadecimal, or decimal for a decimal one.
std::string VersionText(std::optional<uint32_t> version, bool decimal) {
    if (!version) return "none";
    if (decimal) return std::to_string(*version);
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", *version > 0xFFFF ? 8 : 4, *version);
    return text;
}

const sim::DockChip* FirstOf(const std::vector<sim::DockChip>& chips, const std::string& component) {
    for (const sim::DockChip& chip : chips) {
        if (chip.firmware.component == component) return &chip;
    }
    return nullptr;
}

std::optional<uint32_t> ImageVersion(sim::VirtualDock& dock, const UpdatedChip& updated) {
    std::string bytes;
    if (!platform::ReadFileText(updated.image, bytes)) return std::nullopt;
    return sim::DockFirmware::ImageVersion(dock, updated.component, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The component of an item digit: the hubs, the Power Delivery controllers, the scaler.
const char* ComponentOfDigit(char digit) {
    switch (digit) {
        case '3': case '4': case '5': return "pd";
        case '6': return "ds";
        default: return "hub";
    }
}

}  // namespace

void FirmwareCheck::Report(sim::VirtualDock& dock, const char* heading, const Say& say) {
    say(heading);
    for (const sim::DockChip& chip : sim::DockFirmware::List(dock)) {
        say("  hub " + std::to_string(chip.hub + 1) + ": " + chip.firmware.chip + " (" + chip.firmware.component +
            "), runs " + VersionText(chip.firmware.version, chip.firmware.decimal));
    }
}

bool FirmwareCheck::EveryChipUpdated(sim::VirtualDock& dock, const std::vector<UpdatedChip>& chips, const Say& say) {
    const std::vector<sim::DockChip> running = sim::DockFirmware::List(dock);
    bool every = !chips.empty();
    for (const UpdatedChip& updated : chips) {
        const std::optional<uint32_t> wanted = ImageVersion(dock, updated);
        const sim::DockChip* chip = FirstOf(running, updated.component);
        const bool decimal = chip != nullptr && chip->firmware.decimal;
        if (chip != nullptr && wanted && chip->firmware.version == wanted) continue;
        say("Not updated: " + updated.component + " runs " +
            (chip ? VersionText(chip->firmware.version, decimal) : std::string("nothing")) + ", the image " +
            updated.image + " carries " + (wanted ? VersionText(wanted, decimal) : std::string("no version")));
        every = false;
    }
    if (every) say("Every chip runs the version of its image.");
    return every;
}

std::vector<UpdatedChip> FirmwareCheck::DialogItems(const std::string& path) {
    const std::unique_ptr<platform::IIniReader> ini = platform::Ini().Load(path);
    const std::string digits = ini->GetString("KVHub", "IspItems", "");
    std::vector<UpdatedChip> chips;
    int hubs = 0;
    int pds = 0;
    for (const char digit : digits) {
        const std::string component = ComponentOfDigit(digit);
        const std::string section = component == "ds"  ? std::string("Scaler")
                                    : component == "pd" ? "PD" + std::to_string(++pds)
                                                        : "Hub" + std::to_string(++hubs);
        chips.push_back({component, ini->GetString(section, "BinFile", "")});
    }
    return chips;
}

}  // namespace dockupdate
