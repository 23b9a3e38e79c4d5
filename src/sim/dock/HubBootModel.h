#pragma once
// What a hub's boot code makes of its SPI flash: for each component image the chip keeps there
// (the hub firmware first), where its banks lie, whether a bank holds a valid image and which of
// the hub's banks it boots. The chip's layout is the chip's own knowledge, stated here from the
// chip's identity (its model number, revision and chip code), independently of the host's tables.
//
// A bank holds a valid image when its tag at +252 names the component; its size is fixed by the
// chip or, on the chips that read it from the header, byte 251 x 1 KB, more than 0 and at most
// the component's region; on the chips with a header check byte (models 6807 and 6445) byte 250
// is the low byte of byte 251 + the four tag bytes + 0x55; and the last two bytes of the image
// hold, big-endian, the 16-bit sum of every byte before them. Its version is the u16 at +270.
// Which of two valid hub banks boots is the setting `hubBankChoice` (DockModelSettings.h); none
// valid: the hub runs its mask-ROM code.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/dock/DockDescription.h"
#include "sim/DockModelSettings.h"

namespace sim {

class VirtualHub;

enum class BootBank { A, B };

// One component's place in the flash.
struct BootRegion {
    std::string tag;       // "XROM", "PRDY", "HOST", "RDSD", "RDSC"
    uint32_t bankA = 0;
    std::optional<uint32_t> bankB;  // none on single-bank chips
    uint32_t size = 0;     // the image's size, or the largest one the header may give
    // Where the chip keeps one image of the component instead of its banks, when that place holds
    // one tagged for it (a 6469 keeps its host-bridge image right behind its hub image, at 64 KB,
    // unless the host bridge has banks of its own); it is read before the banks.
    std::optional<uint32_t> lone;
};

struct HubFlashLayout {
    std::vector<BootRegion> regions;  // the hub firmware first
    bool sizeInHeader = false;        // an image's size is byte 251 x 1 KB
    bool checkByte = false;           // byte 250 checks the size byte and the tag
};

// What one bank holds.
struct BankImage {
    bool valid = false;
    uint16_t version = 0;  // of a valid image
};

// The boot code's decision for the hub firmware.
struct HubBoot {
    std::optional<BootBank> bank;  // none: no valid image, the mask-ROM code runs
    uint16_t version = 0;          // of the booted image
};

class HubBootModel {
public:
    // The layout of the chip the hub's identity names; nothing for a chip this model does not
    // know (the hub then runs what its description says).
    static std::optional<HubFlashLayout> LayoutOf(const HubStringFacts& identity);
    // Stores in the last two bytes of the `size`-byte image at `base` the checksum the boot code
    // checks: the 16-bit sum of the bytes before them, big-endian.
    static void Seal(std::vector<uint8_t>& flash, uint32_t base, uint32_t size);

    HubBootModel(HubFlashLayout layout, HubBankChoice choice);

    const HubFlashLayout& Layout() const { return m_layout; }
    // The bank of region `region` (0: the hub firmware) in `flash`, the whole flash array. A bank
    // the chip does not have, or that lies past the flash, holds nothing valid.
    BankImage Inspect(const std::vector<uint8_t>& flash, size_t region, BootBank bank) const;
    // The version the header in that bank names when its tag names the component, whether the
    // image is valid or not (its size, check byte or checksum wrong); nothing without such a header.
    std::optional<uint16_t> HeaderVersion(const std::vector<uint8_t>& flash, size_t region, BootBank bank) const;
    // The hub firmware the boot code starts; for another region (a component the hub keeps in its
    // flash), the image at the region's lone place when one tagged for it lies there (valid or
    // not), else the image the same choice takes among that region's valid banks.
    HubBoot Decide(const std::vector<uint8_t>& flash, size_t region = 0) const;

private:
    // Where that bank starts when the chip has it, it lies inside `flash` and its tag names the
    // component.
    std::optional<uint32_t> TaggedBank(const std::vector<uint8_t>& flash, size_t region, BootBank bank) const;
    // The image at `base`, a place of region `r`, when its tag names the component.
    std::optional<BankImage> InspectAt(const std::vector<uint8_t>& flash, const BootRegion& r, uint32_t base) const;
    std::optional<uint32_t> ImageSize(const std::vector<uint8_t>& flash, uint32_t base, const BootRegion& region) const;

    HubFlashLayout m_layout;
    HubBankChoice m_choice;
};

// The reboot of `hub` (already done: ISP mode ended, the mask-ROM switch applied) as its boot code
// sees the flash, when `settings.hubBootSource` says so: unless it was sent to its mask-ROM code,
// the hub runs the bank the model boots, and both its sides report that image's version as their
// bcdDevice (written into `description`, which the dock's views read); with no valid image it runs
// its mask-ROM code. A hub without flash, or of a chip the model does not know, is left as it is.
void BootFromFlash(VirtualHub& hub, HubDescription& description, const DockModelSettings& settings);

}  // namespace sim
