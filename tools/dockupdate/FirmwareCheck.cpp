#include "dockupdate/FirmwareCheck.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/FileText.h"
#include "platform/Host.h"
#include "platform/IniReader.h"
#include "sim/dock/VirtualDock.h"
#include "sim/views/UsbTopology.h"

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

// The `unit`-th chip of `component` that is hub `hub` or sits behind it.
const sim::DockChip* ChipOf(const std::vector<sim::DockChip>& chips, const UpdatedChip& updated) {
    size_t seen = 0;
    for (const sim::DockChip& chip : chips) {
        if (chip.hub != updated.hub || chip.firmware.component != updated.component) continue;
        if (seen++ == updated.unit) return &chip;
    }
    return nullptr;
}

std::optional<uint32_t> ImageVersion(sim::VirtualDock& dock, const UpdatedChip& updated) {
    std::string bytes;
    if (!platform::ReadFileText(updated.image, bytes)) return std::nullopt;
    return sim::DockFirmware::ImageVersion(dock, updated.hub, updated.component,
                                           std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The dock's hubs (those that answer the maker's vendor strings) in the order a scan lists them:
// by their place in the USB tree, each by the side it has (USB 3 first), port by port from the
// root down.
std::vector<size_t> ListedHubs(sim::VirtualDock& dock) {
    const sim::UsbTopology topology(dock.Description());
    std::vector<std::pair<std::vector<uint8_t>, size_t>> places;
    for (size_t h = 0; h < dock.HubCount(); ++h) {
        if (dock.Description().hubs[h].strings.identity.empty()) continue;
        int node = topology.HubNode(h, sim::UsbSide::Usb3);
        if (node < 0) node = topology.HubNode(h, sim::UsbSide::Usb2);
        if (node < 0) continue;
        std::vector<uint8_t> ports;
        for (int n = node; n >= 0 && topology.Node(n).kind != sim::NodeKind::RootHub; n = topology.Node(n).parent)
            ports.insert(ports.begin(), topology.Node(n).port);
        places.push_back({ports, h});
    }
    std::sort(places.begin(), places.end());
    std::vector<size_t> hubs;
    for (const auto& place : places) hubs.push_back(place.second);
    return hubs;
}

// The last listed hub whose facts `names` accepts; the first listed hub (the row's own) when none.
size_t LastNaming(sim::VirtualDock& dock, const std::vector<size_t>& listed,
                  bool (*names)(const sim::HubStringFacts&)) {
    size_t found = listed.empty() ? dock.HubCount() : listed.front();
    for (const size_t h : listed) {
        if (names(dock.Description().hubs[h].strings)) found = h;
    }
    return found;
}

bool NamesKvPd(const sim::HubStringFacts& f) { return f.kvPd; }
bool NamesScaler(const sim::HubStringFacts& f) { return f.mstarScaler || f.realtekScaler; }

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
        const sim::DockChip* chip = ChipOf(running, updated);
        const bool decimal = chip != nullptr && chip->firmware.decimal;
        if (chip != nullptr && wanted && chip->firmware.version == wanted) continue;
        const std::string where = "hub " + std::to_string(updated.hub + 1) + ": ";
        say("Not updated: " + where +
            (chip ? chip->firmware.chip + " (" + updated.component + ") runs " + VersionText(chip->firmware.version, decimal)
                  : "no chip " + std::to_string(updated.unit + 1) + " of " + updated.component) +
            ", the image " + updated.image + " carries " + (wanted ? VersionText(wanted, decimal) : std::string("no version")));
        every = false;
    }
    if (every) say("Every chip runs the version of its image.");
    return every;
}

std::vector<UpdatedChip> FirmwareCheck::DialogItems(sim::VirtualDock& dock, const std::string& path) {
    const std::unique_ptr<platform::IIniReader> ini = platform::Ini().Load(path);
    const std::string digits = ini->GetString("KVHub", "IspItems", "");
    const std::vector<size_t> listed = ListedHubs(dock);
    const size_t first = listed.empty() ? dock.HubCount() : listed.front();
    std::vector<UpdatedChip> chips;
    size_t hubRows = 0;
    size_t pdRows = 0;
    for (const char digit : digits) {
        UpdatedChip chip;
        if (digit == '3' || digit == '4' || digit == '5') {
            chip.component = "pd";
            chip.hub = digit == '4' ? LastNaming(dock, listed, &NamesKvPd) : first;
            chip.unit = pdRows++;
            chip.image = ini->GetString("PD" + std::to_string(pdRows), "BinFile", "");
        } else if (digit == '6') {
            chip.component = "ds";
            chip.hub = LastNaming(dock, listed, &NamesScaler);
            chip.image = ini->GetString("Scaler", "BinFile", "");
        } else {
            chip.component = "hub";
            chip.hub = hubRows < listed.size() ? listed[hubRows] : dock.HubCount();
            chip.image = ini->GetString("Hub" + std::to_string(++hubRows), "BinFile", "");
        }
        chips.push_back(chip);
    }
    return chips;
}

size_t FirmwareCheck::HubOfInstance(sim::VirtualDock& dock, const std::string& instanceId) {
    const sim::UsbTopology topology(dock.Description());
    const int node = topology.FindInstance(instanceId);
    if (node < 0 || topology.Node(node).kind != sim::NodeKind::Hub) return dock.HubCount();
    return topology.Node(node).hub;
}

}  // namespace dockupdate
