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

// What the chip of `component` behind `hub` (not the hub itself) reads of `image`. The chips
// behind the bridge other than the hub maker's Power Delivery controllers boot what they hold: they
// read the version where they keep it and check nothing more.
ImageReading ChipReading(VirtualHub& hub, const std::string& component, const std::vector<uint8_t>& image) {
    KvPdController* pd = hub.Pd();
    if (component == kPd && pd != nullptr) {
        return {KvPdController::HeaderVersion(image), pd->ImageVersion(image).has_value()};
    }
    for (size_t c = 0; c < hub.ChipCount(); ++c) {
        BridgedChip& chip = hub.Chip(c);
        if (chip.Firmware().component != component) continue;
        const std::optional<uint32_t> version = chip.ImageVersion(image);
        return {version, version.has_value()};
    }
    return {};
}

// What the hub's boot code reads of a hub image placed in its bank A. A file shorter than a bank
// image of fixed size carries no checksum of that image (it would lie past the file's end): such a
// file is judged as it is written, padded with 0xFF and sealed, so that only its header decides.
ImageReading HubReading(VirtualDock& dock, size_t index, const std::vector<uint8_t>& image) {
    const std::optional<HubFlashLayout> layout = HubBootModel::LayoutOf(dock.Description().hubs[index].strings);
    if (!layout) return {};
    const uint32_t bankA = layout->regions.front().bankA;
    const uint32_t size = layout->regions.front().size;
    std::vector<uint8_t> flash(bankA + std::max<size_t>(image.size(), size), 0xFF);
    std::copy(image.begin(), image.end(), flash.begin() + bankA);
    if (!layout->sizeInHeader && image.size() < size) HubBootModel::Seal(flash, bankA, size);
    const HubBootModel model(*layout, dock.Settings().hubBankChoice);
    return {model.HeaderVersion(flash, 0, BootBank::A), model.Inspect(flash, 0, BootBank::A).valid};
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
    if (component == kHub) return HubReading(dock, hub, image);
    return dock.WithHub(hub, [&](VirtualHub& h) { return ChipReading(h, component, image); });
}

}  // namespace sim
