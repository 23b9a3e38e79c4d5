#pragma once
// Hub firmware in a described hub's flash. A virtual dock's hub boots what its flash holds (its
// valid bank, else its mask-ROM code), so the description of a hub that runs firmware places a
// valid image of the version its sides report:
//
//   d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, part));
//   testing_support::PlaceRunningFirmware(d.hubs[0]);  // bank A, the sides' bcdDevice
//   if (auto image = testing_support::RunningFirmware(d.hubs[1]))
//       testing_support::PlaceFirmware(d.hubs[1], image->NoChipTag(), sim::BootBank::B);
//
// The image comes from HubImageBuilder (the chip's family, filling its bank); where the bank lies
// is the chip's layout as the dock's boot code knows it (sim::HubBootModel::LayoutOf).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "sim/dock/DockDescription.h"
#include "sim/dock/HubBootModel.h"
#include "support/HubImageBuilder.h"

namespace testing_support {

// The HubImageBuilder family of the chip the hub's vendor strings name; nothing for a chip whose
// hub the dock does not boot from its flash.
inline std::optional<int> ImageFamilyOf(const sim::HubStringFacts& chip) {
    if (!sim::HubBootModel::LayoutOf(chip)) return std::nullopt;
    const std::string code = chip.chipCode.substr(0, 4);
    const std::string model = chip.model.substr(0, 4);
    if (code == "5801" || code == "5813") return 1;
    if (model == "6431") return 0;
    if (model == "6443") return 2;
    if (model == "6469") return 3;
    if (model == "6807") return 4;
    if (model == "6445") return 5;
    return std::nullopt;
}

// The version both sides of the hub report; nothing for a hub without sides or whose sides
// disagree (a hub that boots from its flash reports one version on both).
inline std::optional<uint16_t> DescribedVersion(const sim::HubDescription& hub) {
    if (hub.usb3 && hub.usb2 && hub.usb3->bcdDevice != hub.usb2->bcdDevice) {
        ADD_FAILURE() << "the two sides of a hub that boots from its flash report one version";
        return std::nullopt;
    }
    if (hub.usb3) return hub.usb3->bcdDevice;
    if (hub.usb2) return hub.usb2->bcdDevice;
    return std::nullopt;
}

// A valid firmware image of `version` for the hub's chip, as large as its hub firmware bank;
// nothing for a chip whose hub the dock does not boot from its flash.
inline std::optional<HubImageBuilder> FirmwareImage(const sim::HubDescription& hub, uint16_t version) {
    const std::optional<sim::HubFlashLayout> layout = sim::HubBootModel::LayoutOf(hub.strings);
    const std::optional<int> family = ImageFamilyOf(hub.strings);
    if (!layout || !family) return std::nullopt;
    HubImageBuilder image(*family);
    image.SizeKb(static_cast<uint8_t>(layout->regions.front().size / 1024)).Version(version);
    return image;
}

// The image of the firmware the hub's sides describe.
inline std::optional<HubImageBuilder> RunningFirmware(const sim::HubDescription& hub) {
    if (!ImageFamilyOf(hub.strings)) return std::nullopt;
    const std::optional<uint16_t> version = DescribedVersion(hub);
    return version ? FirmwareImage(hub, *version) : std::nullopt;
}

// Puts `image` into bank `bank` of the hub's firmware, after the hub's other flash images (it wins
// where they overlap). A hub without a flash part, or whose chip boots from no flash, gets nothing.
inline void PlaceFirmware(sim::HubDescription& hub, const HubImageBuilder& image, sim::BootBank bank = sim::BootBank::A) {
    const std::optional<sim::HubFlashLayout> layout = sim::HubBootModel::LayoutOf(hub.strings);
    if (!hub.flash || !layout) return;
    const sim::BootRegion& firmware = layout->regions.front();
    if (bank == sim::BootBank::B && !firmware.bankB) {
        ADD_FAILURE() << "chip " << hub.strings.model << " has no bank B";
        return;
    }
    const uint32_t address = bank == sim::BootBank::A ? firmware.bankA : *firmware.bankB;
    if (uint64_t{address} + image.Size() > hub.flash->sizeBytes) {
        ADD_FAILURE() << "the bank at " << address << " lies past the flash part";
        return;
    }
    hub.flashImages.push_back({address, image.Build()});
}

// The hub runs the firmware its sides describe, from bank `bank`.
inline void PlaceRunningFirmware(sim::HubDescription& hub, sim::BootBank bank = sim::BootBank::A) {
    if (hub.flash) {
        if (std::optional<HubImageBuilder> image = RunningFirmware(hub)) PlaceFirmware(hub, *image, bank);
    }
}

// Every hub of the dock that is not described as booting its mask-ROM code runs the firmware its
// sides describe, from bank A.
inline void PlaceRunningFirmware(sim::DockDescription& dock) {
    for (sim::HubDescription& hub : dock.hubs) {
        if (!hub.bootsMaskRom) PlaceRunningFirmware(hub);
    }
}

// A copy of `dock` whose hubs run the firmware they describe (see above).
inline sim::DockDescription WithRunningFirmware(sim::DockDescription dock) {
    PlaceRunningFirmware(dock);
    return dock;
}

}  // namespace testing_support
