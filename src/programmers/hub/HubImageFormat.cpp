/*
 * Describes the hub image format by family. A chip tag found at one of a few offsets names the
 * family. From the family, and for family 5 also the serial marker, Layout derives where the
 * string block, tool block, container ID, serial descriptor and bonding byte sit. Header checks
 * compare the bank tag with the component's tag and, for families that carry one, a check byte
 * computed from the size byte and the tag.
 */
#include "programmers/hub/HubImageFormat.h"

#include <algorithm>
#include <array>

#include "usb/ComponentType.h"

namespace kvi {

namespace {

struct ChipTagEntry {
    std::string_view tag;
    int32_t family;
};

// Each tag appears once, and a tag counts only when found at an offset its family accepts.
constexpr std::array<ChipTagEntry, 15> kChipTags = {{
    {"KVI5871", 0}, {"KVI5895", 0},
    {"KVI5801", 1}, {"KVI5813", 1},
    {"KVI5826", 2}, {"KVI5839", 2}, {"KVI5842", 2}, {"KVI5857", 2}, {"KVI5917", 2},
    {"KVI6869", 3}, {"QRB6869", 3}, {"KVI5869", 3}, {"QRB5869", 3},
    {"KVI5906", 4},
    {"KVI5924", 5},
}};

constexpr std::array<uint32_t, 3> kChipTagOffsets = {
    HubImageFormat::kChipTagOffset, HubImageFormat::kChipTagFamily0, HubImageFormat::kAltChipTagOffset};

// Which families' tags count at a chip-tag offset.
bool FamilyTaggedAt(int32_t family, uint32_t offset) {
    // The main offset accepts families 1 to 5, the family 0 offset accepts only family 0, and the
    // alternative offset accepts only family 5. A family 0 tag at the main offset therefore gives
    // kHubFamilyUnknown.
    switch (offset) {
        case HubImageFormat::kChipTagOffset: return family >= 1 && family <= 5;
        case HubImageFormat::kChipTagFamily0: return family == 0;
        case HubImageFormat::kAltChipTagOffset: return family == 5;
        default: return false;
    }
}

uint32_t StringBlockOf(int32_t family, bool alternative) {
    // Families 1, 2, 4 and any unknown family share the default offset.
    switch (family) {
        case 0: return 506;
        case 3: return 576;
        case 5: return alternative ? 480 : 592;
        default: return 544;
    }
}

uint32_t ContainerIdOf(int32_t family, bool alternative) {
    if (family == 0) return HubImageFormat::kContainerIdFamily0;
    if (family == 5 && !alternative) return HubImageFormat::kContainerIdFamily5;
    return HubImageFormat::kContainerIdOffset;
}

// Only families 2, 3 and 5 carry a bonding byte. For the others, nullopt makes ImageBonding report
// 0.
std::optional<uint32_t> BondingByteOf(int32_t family, bool alternative) {
    if (family == 5 && alternative) return HubImageFormat::kAltBondingOffset;
    if (family == 2 || family == 3 || family == 5) return HubImageFormat::kBondingOffset;
    return std::nullopt;
}

}  // namespace

std::string_view HubImageFormat::BankTag(int32_t componentType) {
    return ComponentBankTag(static_cast<ComponentType>(componentType));
}

uint8_t HubImageFormat::CheckByte(uint8_t sizeByte, std::span<const uint8_t, kTagLength> tag) {
    // The sum runs in 32 bits, and only its low byte is kept.
    uint32_t sum = sizeByte + kCheckByteBias;
    for (uint8_t b : tag) sum += b;
    return static_cast<uint8_t>(sum & 0xFF);
}

Result HubImageFormat::CheckTagField(HeaderFields fields, int32_t componentType) {
    const std::string_view expected = BankTag(componentType);
    // `fields` starts at the check byte, so every offset here is relative to kCheckByteOffset.
    const auto tag = fields.subspan<kTagOffset - kCheckByteOffset, kTagLength>();
    // A component without a bank tag always fails. Comparing both ranges also requires the lengths
    // to match.
    return !expected.empty() && std::equal(tag.begin(), tag.end(), expected.begin(), expected.end()) ? kOk
                                                                                                    : kImageInvalid;
}

Result HubImageFormat::CheckCheckByte(HeaderFields fields) {
    const auto tag = fields.subspan<kTagOffset - kCheckByteOffset, kTagLength>();
    const uint8_t size = fields[kSizeOffset - kCheckByteOffset];
    return fields[0] == CheckByte(size, tag) ? kOk : kImageCheckByteWrong;
}

Result HubImageFormat::CheckHeaderFields(HeaderFields fields, int32_t componentType, int32_t family) {
    Result r = CheckTagField(fields, componentType);
    if (Failed(r)) return r;
    // Families without a check byte pass on the tag alone.
    return HasCheckByte(family) ? CheckCheckByte(fields) : kOk;
}

int32_t HubImageFormat::FamilyOfChipTag(std::string_view tag, uint32_t offset) {
    for (const ChipTagEntry& entry : kChipTags) {
        if (entry.tag == tag && FamilyTaggedAt(entry.family, offset)) return entry.family;
    }
    return kHubFamilyUnknown;
}

std::span<const uint32_t> HubImageFormat::ChipTagOffsets() { return kChipTagOffsets; }

HubImageLayout HubImageFormat::Layout(int32_t family, uint8_t serialMarker) {
    // The alternative layout applies only to family 5 images carrying the alternative serial
    // marker.
    const bool alternative = family == 5 && serialMarker == kSerialAlternative;
    HubImageLayout layout;
    layout.stringBlock = StringBlockOf(family, alternative);
    // The tool block starts directly after the string block.
    layout.toolBlock = layout.stringBlock + kStringBlockLength;
    layout.containerId = ContainerIdOf(family, alternative);
    // Family 5 always uses the alternative serial descriptor offset, whatever its marker.
    layout.serialDescriptor = family == 5 ? kAltSerialDescriptorOffset : kSerialDescriptorOffset;
    layout.bondingByte = BondingByteOf(family, alternative);
    return layout;
}

}  // namespace kvi
