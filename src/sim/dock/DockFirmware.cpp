#include "sim/dock/DockFirmware.h"

#include <algorithm>

#include "sim/dock/chips/KvPdController.h"
#include "sim/dock/HubBootModel.h"
#include "sim/dock/VirtualDock.h"

namespace sim {
namespace {

constexpr const char* kHub = "hub";
constexpr const char* kPd = "pd";

ChipFirmware HubFirmware(VirtualDock& dock, size_t index) {
    const HubDescription& hub = dock.Description().hubs[index];
    const std::optional<HubSide>& side = hub.usb3 ? hub.usb3 : hub.usb2;
    ChipFirmware firmware{kHub, "hub " + std::to_string(index + 1), std::nullopt, false};
    if (side) firmware.version = dock.Hub(index).BcdDevice(*side);
    return firmware;
}

// The version of a hub image as the hub's boot code reads it from its bank A.
std::optional<uint32_t> HubImageVersion(VirtualDock& dock, size_t index, const std::vector<uint8_t>& image) {
    const std::optional<HubFlashLayout> layout = HubBootModel::LayoutOf(dock.Description().hubs[index].strings);
    if (!layout) return std::nullopt;
    const uint32_t bankA = layout->regions.front().bankA;
    std::vector<uint8_t> flash(bankA + std::max<size_t>(image.size(), layout->regions.front().size), 0xFF);
    std::copy(image.begin(), image.end(), flash.begin() + bankA);
    const BankImage bank = HubBootModel(*layout, dock.Settings().hubBankChoice).Inspect(flash, 0, BootBank::A);
    if (!bank.valid) return std::nullopt;
    return bank.version;
}

}  // namespace

std::vector<DockChip> DockFirmware::List(VirtualDock& dock) {
    std::vector<DockChip> chips;
    for (size_t h = 0; h < dock.HubCount(); ++h) {
        chips.push_back({h, HubFirmware(dock, h)});
        if (KvPdController* pd = dock.Hub(h).Pd()) {
            for (size_t port = 0; port < pd->Count(); ++port) {
                const int p = static_cast<int>(port);
                ChipFirmware firmware{kPd, "Power Delivery controller " + std::to_string(port), std::nullopt, true};
                if (!pd->RunsIspCode(p)) firmware.version = pd->Version(p);
                chips.push_back({h, firmware});
            }
        }
        for (size_t c = 0; c < dock.Hub(h).ChipCount(); ++c) chips.push_back({h, dock.Hub(h).Chip(c).Firmware()});
    }
    return chips;
}

std::optional<uint32_t> DockFirmware::ImageVersion(VirtualDock& dock, size_t hub, const std::string& component,
                                                   const std::vector<uint8_t>& image) {
    if (hub >= dock.HubCount()) return std::nullopt;
    if (component == kHub) return HubImageVersion(dock, hub, image);
    KvPdController* pd = dock.Hub(hub).Pd();
    if (component == kPd && pd != nullptr) {
        const std::optional<uint16_t> version = pd->ImageVersion(image);
        return version ? std::optional<uint32_t>(*version) : std::nullopt;
    }
    for (size_t c = 0; c < dock.Hub(hub).ChipCount(); ++c) {
        BridgedChip& chip = dock.Hub(hub).Chip(c);
        if (chip.Firmware().component == component) return chip.ImageVersion(image);
    }
    return std::nullopt;
}

}  // namespace sim
