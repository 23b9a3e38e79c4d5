#pragma once
// Boards whose hub is one of the engine's older chip kinds (2, 7, 9, 11, 12, 14, 15), with the
// vendor strings that identify it, whether it runs firmware or its mask-ROM code, and bank images
// for its flash: valid ones of a chosen version, corrupt ones (a wrong checksum) and images of
// another chip.
//
//   sim::HubDescription hub = testing_support::OlderHubBoard(7, part);
//   testing_support::PlaceBank(hub, 7, 0, testing_support::BankImage(7).Version(0x0105));
//
// Kinds 7, 9, 12, 14 and 15 keep their XROM regions at 0 and 0x8000; kind 11 its XROM banks at 0
// and 0x10000 and its HOST banks at 0x20000 and 0x30000; kind 2 one region at 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/dock/DockDescription.h"
#include "support/HubImageBuilder.h"

namespace testing_support {

struct OlderChip {
    int kind;
    std::string chipCode;   // static 1-4
    std::string model;      // static 8-11
    std::string revision;   // static 12-13
    char bonding;           // dynamic 9
    uint16_t maskRomBcd;    // what the mask-ROM code reports: the same kind by its bcdDevice
    bool runsFirmware;      // kind 12 only ever runs its mask-ROM code
    int family;             // the HubImageBuilder family of its images
    std::string chipTag;    // its images' chip tag
    uint8_t typeByte;       // byte 285 of its images
    uint8_t sizeKb;         // its images' size
};

inline OlderChip OlderChipOf(int kind) {
    switch (kind) {
        case 2: return {2, "5801", "6441", "01", '0', 0x0401, true, 1, "KVI5801", 0x00, 20};
        case 7: return {7, "5826", "6443", "01", '0', 0x0501, true, 2, "KVI5826", 0x00, 24};
        case 9: return {9, "5826", "6443", "01", '2', 0x0512, true, 2, "KVI5826", 0x80, 24};
        case 11: return {11, "5869", "6469", "01", '8', 0x0601, true, 3, "KVI6869", 0x00, 64};
        case 12: return {12, "5871", "6443", "20", '0', 0x0650, false, 0, "KVI5871", 0x80, 24};
        case 14: return {14, "5917", "6443", "50", '8', 0x0520, true, 2, "KVI5917", 0x00, 32};
        case 15: return {15, "5917", "6443", "50", '4', 0x0521, true, 2, "KVI5917", 0x80, 32};
        default:
            ADD_FAILURE() << "no board of kind " << kind;
            return {};
    }
}

// A twin hub of `kind` with `part`; it runs the firmware of bank A (version `version`) unless the
// kind only runs its mask-ROM code.
inline sim::HubDescription OlderHubBoard(int kind, const sim::SpiFlashPart& part, uint16_t version = 0x0100) {
    const OlderChip chip = OlderChipOf(kind);
    sim::HubDescription hub = sim::HubDescription::Twin(0x31, 0x21, part);
    hub.strings.chipCode = chip.chipCode;
    hub.strings.model = chip.model;
    hub.strings.revision = chip.revision;
    hub.strings.runningHubId = chip.chipCode + "001";
    hub.strings.bonding = chip.bonding;
    hub.maskRomBcdDevice = chip.maskRomBcd;
    hub.bootsMaskRom = !chip.runsFirmware;
    hub.usb3->bcdDevice = hub.usb2->bcdDevice = version;
    return hub;
}

// A kind-11 hub in its mask-ROM code whose USB 2 side reports bcdDevice 0x0600 (mask code 0600):
// the engine sends it no read request.
inline sim::HubDescription MaskCode0600Hub(const sim::SpiFlashPart& part) {
    sim::HubDescription hub = sim::HubDescription::Twin(0x31, 0x21, part);
    hub.bootsMaskRom = true;
    hub.maskRomBcdDevice = 0x0600;
    return hub;
}

// A valid XROM image for the kind's chip.
inline HubImageBuilder BankImage(int kind) {
    const OlderChip chip = OlderChipOf(kind);
    HubImageBuilder image(chip.family);
    image.ChipTag(chip.chipTag).TypeByte(chip.typeByte).SizeKb(chip.sizeKb);
    return image;
}

// A valid XROM image whose strings name the board's own chip (OlderHubBoard of the kind), so that
// the engine's image match accepts it.
inline HubImageBuilder MatchingImage(int kind, const std::string& revision, uint8_t bonding) {
    const OlderChip chip = OlderChipOf(kind);
    const std::string id = chip.chipCode + "001";
    return BankImage(kind).StaticString("1" + id + chip.model + revision + id).BondingByte(bonding);
}

// A valid HOST image (kind 11's banks 2 and 3).
inline HubImageBuilder HostImage() { return HubImageBuilder(3).BankTag("HOST").SizeKb(32); }

// Where bank `bank` of the kind's flash starts.
inline uint32_t BankAddress(int kind, int bank) {
    return static_cast<uint32_t>(bank) * (kind == 11 ? 0x10000u : 0x8000u);
}

inline void PlaceBank(sim::HubDescription& hub, int kind, int bank, const HubImageBuilder& image) {
    hub.flashImages.push_back({BankAddress(kind, bank), image.Build()});
}

}  // namespace testing_support
