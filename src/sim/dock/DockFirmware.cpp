#include "sim/dock/DockFirmware.h"

#include <algorithm>

#include "sim/dock/chips/KvPdController.h"
#include "sim/dock/HubBootModel.h"
#include "sim/dock/VirtualDock.h"

namespace sim {
namespace {

constexpr const char* kHub = "hub";
constexpr const char* kPd = "pd";
// A hub's bcdDevice and the hub maker's Power Delivery firmware version are 16-bit.
constexpr uint8_t kVersion16 = 2;

ChipFirmware HubFirmware(const VirtualHub& hub, const HubDescription& description, size_t index) {
    const std::optional<HubSide>& side = description.usb3 ? description.usb3 : description.usb2;
    ChipFirmware firmware{kHub, "hub " + std::to_string(index + 1), std::nullopt, false, kVersion16};
    if (side) firmware.version = hub.BcdDevice(*side);
    return firmware;
}

// The hub, its Power Delivery controllers and its bridged chips, as hub `index` of a dock.
std::vector<DockChip> ChipsOf(VirtualHub& hub, const HubDescription& description, size_t index) {
    std::vector<DockChip> chips{{index, HubFirmware(hub, description, index)}};
    if (KvPdController* pd = hub.Pd()) {
        for (size_t port = 0; port < pd->Count(); ++port) {
            const int p = static_cast<int>(port);
            ChipFirmware firmware{kPd, "Power Delivery controller " + std::to_string(port), std::nullopt, true,
                                  kVersion16};
            if (!pd->RunsIspCode(p)) firmware.version = pd->Version(p);
            chips.push_back({index, firmware});
        }
    }
    for (size_t c = 0; c < hub.ChipCount(); ++c) chips.push_back({index, hub.Chip(c).Firmware()});
    return chips;
}

// What the chip of `component` behind `hub` (not the hub itself) reads of `image`; nothing when
// the hub has no such chip. The chips behind the bridge other than the hub maker's Power Delivery
// controllers boot what they hold: they read the version where they keep it and check nothing
// more.
std::optional<ImageReading> ChipReading(VirtualHub& hub, const std::string& component, const std::vector<uint8_t>& image) {
    KvPdController* pd = hub.Pd();
    if (component == kPd && pd != nullptr) {
        return ImageReading{KvPdController::HeaderVersion(image), pd->ImageVersion(image).has_value()};
    }
    for (size_t c = 0; c < hub.ChipCount(); ++c) {
        BridgedChip& chip = hub.Chip(c);
        if (chip.Firmware().component != component) continue;
        const std::optional<uint32_t> version = chip.ImageVersion(image);
        return ImageReading{version, version.has_value()};
    }
    return std::nullopt;
}

// The components a hub may keep in its own flash, each by the tag of its region and as the check
// names it.
struct KeptComponent {
    const char* component;
    const char* tag;
    const char* name;
};
constexpr KeptComponent kKept[] = {
    {kPd, "PRDY", "Power Delivery image in the hub's flash"},
    {"hb", "HOST", "host-bridge image in the hub's flash"},
    {"sd", "RDSD", "SD card-reader image in the hub's flash"},
    {"sc", "RDSC", "SIM card-reader image in the hub's flash"},
};

const KeptComponent* KeptOf(const std::string& component) {
    for (const KeptComponent& kept : kKept) {
        if (component == kept.component) return &kept;
    }
    return nullptr;
}

std::optional<HubFlashLayout> LayoutOfHub(VirtualDock& dock, size_t index) {
    return HubBootModel::LayoutOf(dock.Description().hubs[index].strings);
}

// The region of `layout` that keeps `component`'s image: 0 for the hub's own.
std::optional<size_t> RegionOf(const HubFlashLayout& layout, const std::string& component) {
    if (component == kHub) return 0;
    const KeptComponent* kept = KeptOf(component);
    for (size_t r = 1; kept != nullptr && r < layout.regions.size(); ++r) {
        if (layout.regions[r].tag == kept->tag) return r;
    }
    return std::nullopt;
}

// What the hub's boot code reads of an image placed in bank A of the region of its flash that
// keeps `component`. A file shorter than a bank image of fixed size carries no checksum of that
// image (it would lie past the file's end): such a file is judged as it is written, padded with
// 0xFF and sealed, so that only its header decides.
ImageReading RegionReading(VirtualDock& dock, size_t index, const std::string& component,
                           const std::vector<uint8_t>& image) {
    const std::optional<HubFlashLayout> layout = LayoutOfHub(dock, index);
    const std::optional<size_t> region = layout ? RegionOf(*layout, component) : std::nullopt;
    if (!region) return {};
    const uint32_t bankA = layout->regions[*region].bankA;
    const uint32_t size = layout->regions[*region].size;
    std::vector<uint8_t> flash(bankA + std::max<size_t>(image.size(), size), 0xFF);
    std::copy(image.begin(), image.end(), flash.begin() + bankA);
    if (!layout->sizeInHeader && image.size() < size) HubBootModel::Seal(flash, bankA, size);
    const HubBootModel model(*layout, dock.Settings().hubBankChoice);
    return {model.HeaderVersion(flash, *region, BootBank::A), model.Inspect(flash, *region, BootBank::A).valid};
}

}  // namespace

std::vector<DockChip> DockFirmware::List(VirtualDock& dock) {
    std::vector<DockChip> chips;
    for (size_t h = 0; h < dock.HubCount(); ++h) {
        const HubDescription& description = dock.Description().hubs[h];
        const std::vector<DockChip> hubChips =
            dock.WithHub(h, [&](VirtualHub& hub) { return ChipsOf(hub, description, h); });
        chips.insert(chips.end(), hubChips.begin(), hubChips.end());
    }
    return chips;
}

ImageReading DockFirmware::ReadImage(VirtualDock& dock, size_t hub, const std::string& component,
                                     const std::vector<uint8_t>& image) {
    if (hub >= dock.HubCount()) return {};
    if (component == kHub) return RegionReading(dock, hub, component, image);
    const std::optional<ImageReading> chip =
        dock.WithHub(hub, [&](VirtualHub& h) { return ChipReading(h, component, image); });
    return chip ? *chip : RegionReading(dock, hub, component, image);
}

bool DockFirmware::KeptByHub(const std::string& component) { return KeptOf(component) != nullptr; }

std::optional<DockChip> DockFirmware::KeptInHubFlash(VirtualDock& dock, size_t hub, const std::string& component) {
    if (hub >= dock.HubCount() || component == kHub) return std::nullopt;
    const std::optional<HubFlashLayout> layout = LayoutOfHub(dock, hub);
    const std::optional<size_t> region = layout ? RegionOf(*layout, component) : std::nullopt;
    if (!region) return std::nullopt;
    const std::optional<HubBoot> kept = dock.WithHub(hub, [&](VirtualHub& h) -> std::optional<HubBoot> {
        if (h.Flash() == nullptr) return std::nullopt;
        return HubBootModel(*layout, dock.Settings().hubBankChoice).Decide(h.Flash()->Array(), *region);
    });
    if (!kept) return std::nullopt;
    ChipFirmware firmware{component, KeptOf(component)->name, std::nullopt, false, kVersion16};
    if (kept->bank) firmware.version = kept->version;
    return DockChip{hub, firmware};
}

}  // namespace sim
