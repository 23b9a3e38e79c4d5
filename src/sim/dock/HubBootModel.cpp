/*
 * Models how a hub's boot code finds and checks firmware in its flash. LayoutOf maps the hub's
 * string facts to a layout of tagged regions, each with bank A, an optional bank B, a size and,
 * for one region, a lone address. TaggedBank and InspectAt check an image's tag, optional check
 * byte, size and 16-bit checksum; Decide picks among a region's valid banks under the configured
 * bank choice. BootFromFlash applies that decision at boot, falling back to mask ROM code when no
 * bank is valid, and Seal writes the checksum that InspectAt expects.
 */
#include "sim/dock/HubBootModel.h"

#include <utility>

#include "sim/dock/VirtualHub.h"

namespace sim {
namespace {

// Header offsets from an image's base: check byte at 250, size byte at 251 in units of 1024, the
// 4-byte region tag at 252, the little-endian version at 270.
constexpr uint32_t kCheckByteOffset = 250;
constexpr uint32_t kSizeOffset = 251;
constexpr uint32_t kTagOffset = 252;
constexpr uint32_t kTagLength = 4;
constexpr uint32_t kVersionOffset = 270;
constexpr uint32_t kSizeUnit = 1024;
constexpr uint8_t kCheckByteBias = 0x55;
// The smallest image that holds its header, its version and its checksum.
constexpr uint32_t kSmallestImage = kVersionOffset + 2 + 2;

// A text too short for the field yields an empty string, which matches no chip code or model
// below.
std::string Field(const std::string& text, size_t first, size_t length) {
    return text.size() >= first + length ? text.substr(first, length) : std::string();
}

BootRegion Region(std::string tag, uint32_t bankA, std::optional<uint32_t> bankB, uint32_t size,
                  std::optional<uint32_t> lone = std::nullopt) {
    return {std::move(tag), bankA, bankB, size, lone};
}

HubFlashLayout MakeLayout(std::vector<BootRegion> regions, bool sizeInHeader, bool checkByte) {
    return {std::move(regions), sizeInHeader, checkByte};
}

// The sum keeps only its low 16 bits, e.g. a total of 0x1FFFF gives 0xFFFF.
uint16_t Sum16(const std::vector<uint8_t>& flash, uint32_t from, uint32_t length) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum += flash[from + i];
    return static_cast<uint16_t>(sum);
}

// The version in the header of the image at `base`, little-endian.
uint16_t VersionAt(const std::vector<uint8_t>& flash, uint32_t base) {
    return static_cast<uint16_t>(flash[base + kVersionOffset] | flash[base + kVersionOffset + 1] << 8);
}

}  // namespace

// Stores the 16-bit sum of the first size-2 bytes big-endian in the last two, e.g. a sum of 0x2345
// writes 0x23 then 0x45; a bank running past the flash is left alone.
void HubBootModel::Seal(std::vector<uint8_t>& flash, uint32_t base, uint32_t size) {
    if (size < 2 || uint64_t{base} + size > flash.size()) return;
    const uint16_t sum = Sum16(flash, base, size - 2);
    flash[base + size - 2] = static_cast<uint8_t>(sum >> 8);
    flash[base + size - 1] = static_cast<uint8_t>(sum);
}

std::optional<HubFlashLayout> HubBootModel::LayoutOf(const HubStringFacts& identity) {
    // Without an identity or a static string, no layout is known and callers treat the hub as
    // unmodelled.
    if (identity.identity.empty() || !identity.hasStaticString) return std::nullopt;
    const std::string code = Field(identity.chipCode, 0, 4);
    const std::string model = Field(identity.model, 0, 4);
    if (code == "5801" || code == "5813") return MakeLayout({Region("XROM", 0, std::nullopt, 0x5000)}, false, false);
    if (model == "6431") return MakeLayout({Region("XROM", 0, 0x8000, 0x6000)}, false, false);
    if (model == "6443") {
        // Revision 50 of the 6443 has 0x8000-byte banks and names its image size in the header;
        // other revisions fill a fixed 0x6000 bank.
        if (Field(identity.revision, 0, 2) == "50") return MakeLayout({Region("XROM", 0, 0x8000, 0x8000)}, true, false);
        return MakeLayout({Region("XROM", 0, 0x8000, 0x6000)}, false, false);
    }
    if (model == "6469") {
        // The HOST region's lone address 0x10000 is where the hub's own bank B starts; Decide
        // tries it before HOST's banks.
        return MakeLayout({Region("XROM", 0, 0x10000, 0x10000), Region("HOST", 0x20000, 0x30000, 0x8000, 0x10000)},
                          true, false);
    }
    if (model == "6807") {
        return MakeLayout({Region("XROM", 0, 0x8000, 0x8000), Region("PRDY", 0x10000, 0x1A000, 0xA000),
                       Region("RDSD", 0x24000, 0x2A000, 0x6000), Region("RDSC", 0x30000, 0x36000, 0x6000)},
                      true, true);
    }
    if (model == "6445") {
        return MakeLayout({Region("XROM", 0, 0xB000, 0xB000), Region("PRDY", 0x16000, 0x23000, 0xD000),
                       Region("HOST", 0x30000, 0x38000, 0x8000)},
                      true, true);
    }
    return std::nullopt;
}

HubBootModel::HubBootModel(HubFlashLayout layout, HubBankChoice choice)
    : m_layout(std::move(layout)), m_choice(choice) {}

std::optional<uint32_t> HubBootModel::ImageSize(const std::vector<uint8_t>& flash, uint32_t base,
                                                const BootRegion& region) const {
    // With the size in the header, the size byte counts kilobytes, e.g. 0x20 gives 32768; zero or
    // more than the region leaves no size, so the image is invalid.
    if (!m_layout.sizeInHeader) return region.size;
    const uint32_t size = flash[base + kSizeOffset] * kSizeUnit;
    if (size == 0 || size > region.size) return std::nullopt;
    return size;
}

std::optional<uint32_t> HubBootModel::TaggedBank(const std::vector<uint8_t>& flash, size_t region,
                                                 BootBank bank) const {
    if (region >= m_layout.regions.size()) return std::nullopt;
    const BootRegion& r = m_layout.regions[region];
    if (bank == BootBank::B && !r.bankB) return std::nullopt;
    const uint32_t base = bank == BootBank::A ? r.bankA : *r.bankB;
    // The whole region, not just the image, must fit in the flash before its tag is read.
    if (r.size < kSmallestImage || uint64_t{base} + r.size > flash.size()) return std::nullopt;
    const auto tag = flash.begin() + base + kTagOffset;
    if (std::string(tag, tag + kTagLength) != r.tag) return std::nullopt;
    return base;
}

std::optional<uint16_t> HubBootModel::HeaderVersion(const std::vector<uint8_t>& flash, size_t region,
                                                    BootBank bank) const {
    const std::optional<uint32_t> base = TaggedBank(flash, region, bank);
    if (!base) return std::nullopt;
    return VersionAt(flash, *base);
}

BankImage HubBootModel::Inspect(const std::vector<uint8_t>& flash, size_t region, BootBank bank) const {
    const std::optional<uint32_t> tagged = TaggedBank(flash, region, bank);
    return tagged ? InspectAt(flash, m_layout.regions[region], *tagged).value_or(BankImage{}) : BankImage{};
}

std::optional<BankImage> HubBootModel::InspectAt(const std::vector<uint8_t>& flash, const BootRegion& r,
                                                 uint32_t base) const {
    if (r.size < kSmallestImage || uint64_t{base} + r.size > flash.size()) return std::nullopt;
    const auto tag = flash.begin() + base + kTagOffset;
    if (std::string(tag, tag + kTagLength) != r.tag) return std::nullopt;
    if (m_layout.checkByte) {
        // The check byte must equal the low byte of the size byte plus the four tag bytes plus
        // 0x55.
        const uint32_t sum = flash[base + kSizeOffset] + Sum16(flash, base + kTagOffset, kTagLength) + kCheckByteBias;
        if (flash[base + kCheckByteOffset] != static_cast<uint8_t>(sum)) return BankImage{};
    }
    const std::optional<uint32_t> size = ImageSize(flash, base, r);
    // A tagged image that fails a check reads as present but invalid, whereas a missing tag
    // returns nothing; Decide relies on that difference for the lone address.
    if (!size || *size < kSmallestImage) return BankImage{};
    const uint32_t end = base + *size;
    // The stored checksum sits big-endian in the image's last two bytes, as Seal writes it.
    const uint16_t stored = static_cast<uint16_t>(flash[end - 2] << 8 | flash[end - 1]);
    if (stored != Sum16(flash, base, *size - 2)) return BankImage{};
    return BankImage{true, VersionAt(flash, base)};
}

HubBoot HubBootModel::Decide(const std::vector<uint8_t>& flash, size_t region) const {
    // A lone address counts only for regions after the hub's own; when its image is tagged, it
    // alone decides, and if invalid, nothing boots, with no fallback to the banks.
    if (region > 0 && region < m_layout.regions.size() && m_layout.regions[region].lone) {
        const BootRegion& r = m_layout.regions[region];
        if (const std::optional<BankImage> lone = InspectAt(flash, r, *r.lone)) {
            return lone->valid ? HubBoot{BootBank::A, lone->version} : HubBoot{};
        }
    }
    const BankImage a = Inspect(flash, region, BootBank::A);
    const BankImage b = Inspect(flash, region, BootBank::B);
    if (a.valid && b.valid) {
        // With both banks valid, bank B is taken only under HigherVersion and only when its
        // version is strictly higher; a tie keeps bank A.
        const bool takeB = m_choice == HubBankChoice::HigherVersion && b.version > a.version;
        return takeB ? HubBoot{BootBank::B, b.version} : HubBoot{BootBank::A, a.version};
    }
    if (a.valid) return {BootBank::A, a.version};
    if (b.valid) return {BootBank::B, b.version};
    return {};
}

void BootFromFlash(VirtualHub& hub, HubDescription& description, const DockModelSettings& settings) {
    // Runs only when the model boots from flash, the hub has flash and it does not already run
    // mask ROM code.
    if (settings.hubBootSource != HubBootSource::Flash || hub.Flash() == nullptr || hub.RunsMaskRom()) return;
    std::optional<HubFlashLayout> layout = HubBootModel::LayoutOf(description.strings);
    if (!layout) return;
    const HubBoot boot = HubBootModel(std::move(*layout), settings.hubBankChoice).Decide(hub.Flash()->Array());
    if (!boot.bank) {
        hub.RunMaskRomCode();
        return;
    }
    // The booted version becomes the bcdDevice of each side the hub has.
    for (std::optional<HubSide>* side : {&description.usb2, &description.usb3}) {
        if (*side) (*side)->bcdDevice = boot.version;
    }
}

}  // namespace sim
