#include "dockupdate/FirmwareCheck.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/FileText.h"
#include "platform/Host.h"
#include "platform/IniReader.h"
#include "programmers/pd/KvPdCtrl.h"
#include "sim/dock/VirtualDock.h"
#include "sim/dock/chips/KvPdController.h"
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

using Bytes = std::vector<uint8_t>;

// The image file's bytes; none when it cannot be read.
std::optional<Bytes> ImageBytes(const std::string& path) {
    std::string bytes;
    if (!platform::ReadFileText(path, bytes)) return std::nullopt;
    return Bytes(bytes.begin(), bytes.end());
}

// The controller (0 or 1) a Power Delivery image of the hub maker names by its slave-address
// byte; none for any other byte, or an image too short to hold one.
std::optional<size_t> NamedController(const Bytes& image) {
    if (image.size() <= kvi::KvPdCtrl::kSlaveAddressOffset) return std::nullopt;
    switch (image[kvi::KvPdCtrl::kSlaveAddressOffset]) {
        case kvi::KvPdCtrl::kSlaveAddressPort0:
            return 0;
        case kvi::KvPdCtrl::kSlaveAddressPort1:
            return 1;
        default:
            return std::nullopt;
    }
}

// The chip an updated one names (see UpdatedChip) among `chips`; null, with `why` telling what is
// missing, when the dock has none.
const sim::DockChip* ChipOf(sim::VirtualDock& dock, const std::vector<sim::DockChip>& chips, const UpdatedChip& updated,
                            const Bytes& image, std::string& why) {
    size_t index = 0;
    why = "no chip of " + updated.component;
    if (updated.component == "pd" && updated.hub < dock.HubCount() && dock.Hub(updated.hub).Pd() != nullptr) {
        const std::optional<size_t> named = NamedController(image);
        if (!named) {
            why = "the image names no Power Delivery controller";
            return nullptr;
        }
        index = *named;
        why = "no Power Delivery controller " + std::to_string(index);
    }
    size_t seen = 0;
    for (const sim::DockChip& chip : chips) {
        if (chip.hub != updated.hub || chip.firmware.component != updated.component) continue;
        if (seen++ == index) return &chip;
    }
    return nullptr;
}

// "hub 1: Realtek scaler (ds)".
std::string ChipName(const sim::DockChip& chip) {
    return "hub " + std::to_string(chip.hub + 1) + ": " + chip.firmware.chip + " (" + chip.firmware.component + ")";
}

// A node's place in the USB tree as a number that sorts as its port path does: the ports from the
// root hub down, one byte each from the top byte on (a hub lies at most seven tiers deep).
uint64_t PlaceKey(const sim::UsbTopology& topology, int node) {
    std::vector<uint8_t> ports;
    for (int n = node; n >= 0 && topology.Node(n).kind != sim::NodeKind::RootHub; n = topology.Node(n).parent)
        ports.push_back(topology.Node(n).port);
    uint64_t key = 0;
    int shift = 56;
    for (auto port = ports.rbegin(); port != ports.rend() && shift >= 0; ++port, shift -= 8)
        key |= static_cast<uint64_t>(*port) << shift;
    return key;
}

// The dock's hubs (those that answer the maker's vendor strings) in the order a scan lists them:
// by their place in the USB tree, each by the side it has (USB 3 first), port by port from the
// root down.
std::vector<size_t> ListedHubs(sim::VirtualDock& dock) {
    const sim::UsbTopology topology(dock.Description());
    std::vector<std::pair<uint64_t, size_t>> places;
    for (size_t h = 0; h < dock.HubCount(); ++h) {
        if (dock.Description().hubs[h].strings.identity.empty()) continue;
        int node = topology.HubNode(h, sim::UsbSide::Usb3);
        if (node < 0) node = topology.HubNode(h, sim::UsbSide::Usb2);
        if (node < 0) continue;
        places.push_back({PlaceKey(topology, node), h});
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

// A version as the check's lines tell it, marked when it is blank (every byte of the chip's version
// field 0xFF, as erased flash reads): "0x0102", "1202", "0xFFFFFFFF (blank)".
std::string VersionSaid(uint32_t version, const sim::ChipFirmware& firmware) {
    return VersionText(version, firmware.decimal) + (firmware.Blank(version) ? " (blank)" : "");
}

// What the chip runs: "runs 0x0101", or "runs none" when it runs nothing whose version is read.
std::string RunningSaid(const sim::ChipFirmware& firmware) {
    return "runs " + (firmware.version ? VersionSaid(*firmware.version, firmware) : "none");
}

// What the image gives the chip: "carries 0x0102", "carries no version" (no header of the chip, or
// too short to hold its version), or "names 0x0102 but is no image the chip would boot" (a damaged
// file: its header names a version, its size or checksum fails).
std::string ImageSaid(const sim::ImageReading& image, const sim::ChipFirmware& firmware) {
    if (!image.version) return "carries no version";
    const std::string version = VersionSaid(*image.version, firmware);
    return image.boots ? "carries " + version : "names " + version + " but is no image the chip would boot";
}

// Whether the chip runs its image's version: both read, neither blank (a blank field names no
// version, so two of them are no match), equal, and the image one the chip would boot. A chip
// that runs the version a damaged image's header names (from an earlier update, or another file)
// does not count either: what it runs is not the file, and the user has to learn that the file
// is damaged.
bool RunsItsImage(const sim::ChipFirmware& firmware, const sim::ImageReading& image) {
    const std::optional<uint32_t>& running = firmware.version;
    return running && image.version && image.boots && !firmware.Blank(*running) && *running == *image.version;
}

// The first chip of the updated one's component on its hub; null when the hub has none.
const sim::DockChip* FirstOf(const std::vector<sim::DockChip>& running, const UpdatedChip& updated) {
    for (const sim::DockChip& chip : running) {
        if (chip.hub == updated.hub && chip.firmware.component == updated.component) return &chip;
    }
    return nullptr;
}

// The firmware whose form (decimal, the width of its version field) an image's version takes when
// the chip it names is missing: that of another chip of its component on the same hub, if any.
sim::ChipFirmware FormOf(const std::vector<sim::DockChip>& running, const UpdatedChip& updated) {
    const sim::DockChip* chip = FirstOf(running, updated);
    return chip != nullptr ? chip->firmware : sim::ChipFirmware{};
}

// The chip an updated one names, as the check reads it (see UpdatedChip): a chip the dock runs
// or, for a component no chip of its hub runs, the image the hub keeps of it in its flash.
struct NamedChip {
    std::optional<sim::DockChip> chip;  // none: the dock has no such chip
    bool keptByHub = false;             // the component is one the hub keeps in its flash
    std::string missing;                // what the dock lacks, when it has no such chip
};

// The chip `updated` names among `running` (sim::DockFirmware::List), or the image the hub keeps
// of its component in its flash (sim::DockFirmware::KeptInHubFlash).
NamedChip Named(sim::VirtualDock& dock, const std::vector<sim::DockChip>& running, const UpdatedChip& updated,
                const Bytes& image) {
    NamedChip named;
    if (const sim::DockChip* chip = ChipOf(dock, running, updated, image, named.missing)) named.chip = *chip;
    // A component no chip of the hub runs is one the hub keeps in its flash, if any.
    named.keptByHub = sim::DockFirmware::KeptByHub(updated.component) && FirstOf(running, updated) == nullptr;
    if (named.keptByHub) {
        named.chip = sim::DockFirmware::KeptInHubFlash(dock, updated.hub, updated.component);
        named.missing = "the dock keeps no " + updated.component + " that can be read";
    }
    return named;
}

// The names of the chips the updated ones name; a hub image file names, beside its hub, the image
// of the hub's own firmware in the bank it does not run (sim::DockFirmware::HubImageInOtherBank:
// the hub's banks are the write's to fill) and each component image it carries behind its own
// (sim::DockFirmware::CarriedByHubImage): its write puts both in place. So does the image of a
// Power Delivery controller that shares the hub's flash where a bank of the hub's firmware lies:
// the place is the controller's, and the copy of the hub's image there is its write's to replace
// (the image the hub runs is not: a write that leaves the hub running another one is told).
std::vector<std::string> NamedChips(sim::VirtualDock& dock, const std::vector<UpdatedChip>& chips) {
    const std::vector<sim::DockChip> running = sim::DockFirmware::List(dock);
    std::vector<std::string> names;
    for (const UpdatedChip& updated : chips) {
        const Bytes image = ImageBytes(updated.image).value_or(Bytes{});
        std::vector<UpdatedChip> named{updated};
        const bool overHubBank = updated.component == "pd" &&
                                 sim::DockFirmware::ControllerImageMeetsHubBank(dock, updated.hub, image.size());
        if (updated.component == "hub" || overHubBank) {
            if (const std::optional<sim::DockChip> other = sim::DockFirmware::HubImageInOtherBank(dock, updated.hub))
                names.push_back(ChipName(*other));
        }
        if (updated.component == "hub") {
            for (const std::string& carried : sim::DockFirmware::CarriedByHubImage(dock, updated.hub, image))
                named.push_back({carried, updated.image, updated.hub});
        }
        for (const UpdatedChip& one : named) {
            const NamedChip found = Named(dock, running, one, image);
            if (found.chip) names.push_back(ChipName(*found.chip));
        }
    }
    return names;
}

// The version the chip named `name` runs among `chips`; none when it runs none or is not there.
std::optional<uint32_t> VersionOf(const std::vector<sim::DockChip>& chips, const std::string& name) {
    for (const sim::DockChip& chip : chips) {
        if (ChipName(chip) == name) return chip.firmware.version;
    }
    return std::nullopt;
}

// What the check finds of one chip an update named.
struct Finding {
    enum class Kind { Updated, NotUpdated, NotChecked } kind = Kind::Updated;
    std::string line;  // what is said of it, when not updated or not checked
};

// The chip's finding: "Not updated: hub 1: Realtek scaler (ds) runs 0x0101, the image
// realtek_0102.bin carries 0x0102", or nothing said when the chip runs its image's version. A
// component the hub keeps in its own flash is read there; where the dock keeps none that can be
// read, the check says so and calls nothing failed ("Not checked: hub 1: the dock keeps no hb
// that can be read, the image host.bin carries 0x0102"). `name` is set to the chip's name ("hub
// 1: no chip of ds" when the dock lacks it).
Finding Find(sim::VirtualDock& dock, const std::vector<sim::DockChip>& running, const UpdatedChip& updated,
             std::string& name) {
    const Bytes image = ImageBytes(updated.image).value_or(Bytes{});
    const NamedChip named = Named(dock, running, updated, image);
    const sim::DockChip* chip = named.chip ? &*named.chip : nullptr;
    const sim::ImageReading read =
        sim::DockFirmware::ReadImage(dock, updated.hub, updated.component, image, updated.bankImageAlone);
    name = chip ? ChipName(*chip) : "hub " + std::to_string(updated.hub + 1) + ": " + named.missing;
    if (chip != nullptr && RunsItsImage(chip->firmware, read)) return {};
    const sim::ChipFirmware firmware = chip != nullptr ? chip->firmware : FormOf(running, updated);
    const std::string said = (chip ? " " + RunningSaid(firmware) : "") + ", the image " + updated.image + " " +
                             ImageSaid(read, firmware);
    if (chip == nullptr && named.keptByHub) return {Finding::Kind::NotChecked, "Not checked: " + name + said};
    return {Finding::Kind::NotUpdated, "Not updated: " + name + said};
}

bool NamesKvPd(const sim::HubStringFacts& f) { return f.kvPd; }
bool NamesScaler(const sim::HubStringFacts& f) { return f.mstarScaler || f.realtekScaler; }

}  // namespace

void FirmwareCheck::Report(sim::VirtualDock& dock, const char* heading, const Say& say) {
    say(heading);
    for (const sim::DockChip& chip : sim::DockFirmware::ListWithKeptImages(dock))
        say("  " + ChipName(chip) + ", runs " + VersionText(chip.firmware.version, chip.firmware.decimal));
}

std::vector<ControllerAt> FirmwareCheck::ControllersInIspCode(sim::VirtualDock& dock) {
    std::vector<ControllerAt> controllers;
    for (size_t h = 0; h < dock.HubCount(); ++h) {
        dock.WithHub(h, [&](sim::VirtualHub& hub) {
            const sim::KvPdController* pd = hub.Pd();
            for (size_t port = 0; pd != nullptr && port < pd->Count(); ++port) {
                if (pd->RunsIspCode(static_cast<int>(port))) controllers.push_back({h, port});
            }
        });
    }
    return controllers;
}

std::string FirmwareCheck::LeftInIspMode(sim::VirtualDock& dock, const std::vector<ControllerAt>& before) {
    constexpr const char* kGone = " (its USB functions are gone until the dock is re-plugged)";
    constexpr const char* kNoFirmware = " (it runs no firmware until the dock is re-plugged)";
    const std::vector<ControllerAt> controllers = ControllersInIspCode(dock);
    std::vector<std::string> left;
    for (size_t h = 0; h < dock.HubCount(); ++h) {
        const std::string hub = "hub " + std::to_string(h + 1);
        if (dock.WithHub(h, [](sim::VirtualHub& each) { return each.InIspMode(); })) left.push_back(hub + kGone);
        for (const ControllerAt& controller : controllers) {
            if (controller.hub != h || std::ranges::find(before, controller) != before.end()) continue;
            left.push_back("Power Delivery controller " + std::to_string(controller.port) + " of " + hub + kNoFirmware);
        }
    }
    return "Left in ISP mode: " + (left.empty() ? std::string("none") : Joined(left)) + ".";
}

bool FirmwareCheck::EveryChipUpdated(sim::VirtualDock& dock, const std::vector<UpdatedChip>& chips, const Say& say,
                                     std::vector<std::string>* notUpdated) {
    const std::vector<sim::DockChip> running = sim::DockFirmware::List(dock);
    bool every = !chips.empty();
    std::vector<std::string> names;  // each chip once, though two rows wrote it
    for (const UpdatedChip& updated : chips) {
        std::string name;
        const Finding found = Find(dock, running, updated, name);
        if (!found.line.empty()) say(found.line);
        if (found.kind == Finding::Kind::NotUpdated) {
            every = false;
            if (notUpdated != nullptr) notUpdated->push_back(name);
        } else if (found.kind == Finding::Kind::Updated && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
    if (!every || names.empty()) return every;
    say("Every chip updated runs the version of its image: " + Joined(names) + ".");
    return true;
}

std::string FirmwareCheck::Joined(const std::vector<std::string>& chips) {
    std::string line;
    for (const std::string& chip : chips) line += (line.empty() ? "" : "; ") + chip;
    return line;
}

bool FirmwareCheck::UnnamedChipsKept(sim::VirtualDock& dock, const std::vector<sim::DockChip>& before,
                                     const std::vector<UpdatedChip>& chips, const Say& say,
                                     std::vector<std::string>* lost) {
    const std::vector<sim::DockChip> running = sim::DockFirmware::ListWithKeptImages(dock);
    const std::vector<std::string> named = NamedChips(dock, chips);
    // Each chip before the run, then each image a hub keeps now where it kept none.
    std::vector<sim::DockChip> every = before;
    for (const sim::DockChip& chip : running) {
        if (std::none_of(before.begin(), before.end(),
                         [&chip](const sim::DockChip& was) { return ChipName(was) == ChipName(chip); }))
            every.push_back(chip);
    }
    bool kept = true;
    for (const sim::DockChip& chip : every) {
        const std::string name = ChipName(chip);
        if (std::find(named.begin(), named.end(), name) != named.end()) continue;
        const std::optional<uint32_t> was = VersionOf(before, name);
        const std::optional<uint32_t> version = VersionOf(running, name);
        if (version == was) continue;
        const std::string ran = ", where it ran " + VersionText(was, chip.firmware.decimal) + " before the update";
        const std::string runs = VersionText(version, chip.firmware.decimal);
        say("Not kept: " + name + " runs " + runs + ran);
        if (lost != nullptr) lost->push_back(name + " running " + runs + ran);
        kept = false;
    }
    return kept;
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
            chip.image = ini->GetString("PD" + std::to_string(++pdRows), "BinFile", "");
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
