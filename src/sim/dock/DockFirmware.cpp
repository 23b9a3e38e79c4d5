#include "sim/dock/DockFirmware.h"

#include <algorithm>

#include "sim/dock/chips/KvPdController.h"
#include "sim/dock/HubBootModel.h"
#include "sim/dock/VirtualDock.h"

namespace sim {
namespace {

constexpr const char* kHub = "hub";
constexpr const char* kPd = "pd";
// The hub's own image in the bank of its flash that it does not run, as the check names it.
constexpr const char* kOtherBank = "hub's image in its other bank";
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

// The hub's flash as it would hold `image` laid from `base` on and nothing else: 0xFF wherever
// the image does not reach, as far as the layout's last bank ends.
std::vector<uint8_t> LaidFlash(const HubFlashLayout& layout, uint32_t base, const std::vector<uint8_t>& image) {
    size_t end = base + image.size();
    for (const BootRegion& region : layout.regions)
        end = std::max<size_t>(end, size_t{region.bankB.value_or(region.bankA)} + region.size);
    std::vector<uint8_t> flash(end, 0xFF);
    std::copy(image.begin(), image.end(), flash.begin() + base);
    return flash;
}

// What the hub's boot code makes of an image laid into the region of its flash that keeps
// `component`, from bank A on. A file shorter than a bank image of fixed size carries no checksum
// of that image (it would lie past the file's end): such a file is judged as it is written, padded
// with 0xFF and sealed, so that only its header decides. Of a component the hub keeps beside its
// own firmware, a file of two bank images fills both banks, and the hub's bank choice takes one;
// a hub's own file gives its first image to both banks, so bank A tells.
ImageReading RegionReading(VirtualDock& dock, size_t index, const std::string& component,
                           const std::vector<uint8_t>& file, bool bankImageAlone) {
    const std::optional<HubFlashLayout> layout = LayoutOfHub(dock, index);
    const std::optional<size_t> region = layout ? RegionOf(*layout, component) : std::nullopt;
    if (!region) return {};
    const uint32_t bankA = layout->regions[*region].bankA;
    const uint32_t size = layout->regions[*region].size;
    std::vector<uint8_t> image = file;
    if (bankImageAlone && image.size() > size) image.resize(size);
    std::vector<uint8_t> flash = LaidFlash(*layout, bankA, image);
    if (!layout->sizeInHeader && image.size() < size) HubBootModel::Seal(flash, bankA, size);
    const HubBootModel model(*layout, dock.Settings().hubBankChoice);
    if (*region > 0) {
        const HubBoot kept = model.Decide(flash, *region);
        if (kept.bank) return {kept.version, true};
    }
    return {model.HeaderVersion(flash, *region, BootBank::A), model.Inspect(flash, *region, BootBank::A).valid};
}

// Every chip of the dock, hub by hub (see DockFirmware::List); when `withKept`, each hub followed
// by the valid image of its own firmware in the bank it does not run, and each hub's chips by the
// component images it keeps in its flash where its bank choice takes a valid one.
std::vector<DockChip> DockChips(VirtualDock& dock, bool withKept) {
    std::vector<DockChip> chips;
    for (size_t h = 0; h < dock.HubCount(); ++h) {
        const HubDescription& description = dock.Description().hubs[h];
        std::vector<DockChip> hubChips =
            dock.WithHub(h, [&](VirtualHub& hub) { return ChipsOf(hub, description, h); });
        if (withKept) {
            const std::optional<DockChip> other = DockFirmware::HubImageInOtherBank(dock, h);
            if (other && other->firmware.version) hubChips.insert(hubChips.begin() + 1, *other);
        }
        chips.insert(chips.end(), hubChips.begin(), hubChips.end());
        if (!withKept) continue;
        for (const KeptComponent& kept : kKept) {
            const std::optional<DockChip> image = DockFirmware::KeptInHubFlash(dock, h, kept.component);
            if (image && image->firmware.version) chips.push_back(*image);
        }
    }
    return chips;
}

}  // namespace

std::vector<DockChip> DockFirmware::List(VirtualDock& dock) { return DockChips(dock, false); }

std::vector<DockChip> DockFirmware::ListWithKeptImages(VirtualDock& dock) { return DockChips(dock, true); }

ImageReading DockFirmware::ReadImage(VirtualDock& dock, size_t hub, const std::string& component,
                                     const std::vector<uint8_t>& image, bool bankImageAlone) {
    if (hub >= dock.HubCount()) return {};
    if (component == kHub) return RegionReading(dock, hub, component, image, bankImageAlone);
    const std::optional<ImageReading> chip =
        dock.WithHub(hub, [&](VirtualHub& h) { return ChipReading(h, component, image); });
    return chip ? *chip : RegionReading(dock, hub, component, image, bankImageAlone);
}

std::vector<std::string> DockFirmware::CarriedByHubImage(VirtualDock& dock, size_t hub,
                                                         const std::vector<uint8_t>& image) {
    const std::optional<HubFlashLayout> layout = hub < dock.HubCount() ? LayoutOfHub(dock, hub) : std::nullopt;
    if (!layout) return {};
    const std::vector<uint8_t> flash = LaidFlash(*layout, layout->regions.front().bankA, image);
    const HubBootModel model(*layout, dock.Settings().hubBankChoice);
    std::vector<std::string> carried;
    for (const KeptComponent& kept : kKept) {
        const std::optional<size_t> region = RegionOf(*layout, kept.component);
        if (region && model.Decide(flash, *region).bank) carried.push_back(kept.component);
    }
    return carried;
}

std::optional<DockChip> DockFirmware::HubImageInOtherBank(VirtualDock& dock, size_t hub) {
    const std::optional<HubFlashLayout> layout = hub < dock.HubCount() ? LayoutOfHub(dock, hub) : std::nullopt;
    if (!layout || !layout->regions.front().bankB) return std::nullopt;
    const std::optional<BankImage> other = dock.WithHub(hub, [&](VirtualHub& h) -> std::optional<BankImage> {
        if (h.Flash() == nullptr) return std::nullopt;
        const HubBootModel model(*layout, dock.Settings().hubBankChoice);
        const std::vector<uint8_t>& flash = h.Flash()->Array();
        const BootBank runs = model.Decide(flash).bank.value_or(BootBank::A);
        return model.Inspect(flash, 0, runs == BootBank::A ? BootBank::B : BootBank::A);
    });
    if (!other) return std::nullopt;
    ChipFirmware firmware{kHub, kOtherBank, std::nullopt, false, kVersion16};
    if (other->valid) firmware.version = other->version;
    return DockChip{hub, firmware};
}

bool DockFirmware::ControllerImageMeetsHubBank(VirtualDock& dock, size_t hub, size_t length) {
    constexpr uint8_t kSharedFlashMethod = 1;
    if (hub >= dock.HubCount()) return false;
    const std::optional<PdControllerDescription>& pd = dock.Description().hubs[hub].pd;
    const std::optional<HubFlashLayout> layout = LayoutOfHub(dock, hub);
    if (!pd || pd->updateMethod != kSharedFlashMethod || !layout) return false;
    const BootRegion& own = layout->regions.front();
    const uint64_t start = pd->sharedFlashAddress;
    const auto meets = [&](uint32_t bank) { return start < uint64_t{bank} + own.size && bank < start + length; };
    return meets(own.bankA) || (own.bankB && meets(*own.bankB));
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
