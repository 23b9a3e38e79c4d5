#pragma once
// The layout of a hub bank image (and of a firmware file for one component, which has the same
// layout): the bank header, the chip tag and the chip family it names, the string-information and
// tool blocks, the serial-number descriptor, the container ID, the option byte and the checksum.
// Offsets are from the start of the image (or of the bank in flash); multi-byte numbers are
// little-endian unless said otherwise. Everything here is pure; HubImageView reads and patches
// these fields in a buffer with bounds checks.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/ResultCodes.h"

namespace kvi {

// The family of an image is the hub chip series (0 to 5) its chip tag names; 7 when none.
constexpr int32_t kHubFamilyUnknown = 7;

// Where the family- and marker-dependent fields of an image lie.
struct HubImageLayout {
    uint32_t stringBlock = 0;       // S: the string-information block (32 bytes)
    uint32_t toolBlock = 0;         // S + 32: the tool block (32 bytes)
    uint32_t containerId = 0;       // 16 bytes of a GUID as it lies in memory
    uint32_t serialDescriptor = 0;  // where the image parser writes the serial-number descriptor
    std::optional<uint32_t> bondingByte;  // families 2, 3 and 5 only

    bool operator==(const HubImageLayout&) const = default;
};

class HubImageFormat {
public:
    // --- bank header and fixed fields ---
    static constexpr uint32_t kCheckByteOffset = 0xFA;      // 250, families 4 and 5
    static constexpr uint32_t kSizeOffset = 0xFB;           // 251, image size in KB
    static constexpr uint32_t kTagOffset = 0xFC;            // 252, the bank tag
    static constexpr uint32_t kTagLength = 4;
    static constexpr uint32_t kHeaderEnd = kTagOffset + kTagLength;  // 256
    static constexpr uint32_t kSerialMarkerOffset = 0x100;  // 256
    static constexpr uint32_t kAltSerialFlagsOffset = 0x109;  // 265, family 5 with marker 0xA5
    static constexpr uint8_t kAltSerialPresentBit = 0x80;
    static constexpr uint32_t kVersionOffset = 0x10E;        // 270, u16
    static constexpr uint32_t kAltBondingOffset = 0x110;     // 272, family 5 with marker 0xA5
    static constexpr uint32_t kBondingOffset = 0x118;        // 280, families 2, 3 and 5
    static constexpr uint32_t kTypeOffset = 0x11D;           // 285
    static constexpr uint8_t kTypeCBit = 0x80;               // bit 7 of byte 285: Type-C variant
    static constexpr uint32_t kSerialDescriptorOffset = 0x180;     // 384, where the engine writes it
    static constexpr uint32_t kAltSerialDescriptorOffset = 0x1A0;  // 416, family 5 (image parser)
    static constexpr uint32_t kSerialDescriptorLength = 16;  // length byte and at most 15 characters
    static constexpr uint32_t kContainerIdFamily0 = 0x1A3;   // 419
    static constexpr uint32_t kContainerIdOffset = 0x1C0;    // 448
    static constexpr uint32_t kContainerIdFamily5 = 0x1E0;   // 480, family 5 unless marker 0xA5
    static constexpr uint32_t kContainerIdLength = 16;
    static constexpr uint32_t kChipTagFamily0 = 0x1B3;       // 435
    static constexpr uint32_t kChipTagOffset = 0x1D0;        // 464, families 1 to 5
    static constexpr uint32_t kAltChipTagOffset = 0x1F0;     // 496, family 5
    static constexpr uint32_t kChipTagLength = 7;
    static constexpr uint32_t kStringBlockLength = 32;
    static constexpr uint32_t kStringBlockCheckedLength = 28;  // S to S + 27 decide validity
    static constexpr uint32_t kToolBlockLength = 32;
    static constexpr uint32_t kToolIdOffset = 1;    // T + 1 to T + 7
    static constexpr uint32_t kToolIdLength = 7;
    static constexpr uint32_t kToolDateOffset = 20;  // T + 20 to T + 31
    static constexpr uint32_t kToolDateLength = 12;

    // --- from the end of the image ---
    static constexpr uint32_t kOptionByteFromEnd = 3;  // size - 3
    static constexpr uint32_t kChecksumFromEnd = 2;    // size - 2, big-endian
    static constexpr uint8_t kOptionImageBits = 0x70;  // bits 4 to 6 belong to the image

    static constexpr uint32_t kSizeUnit = 1024;  // byte 251 counts KB

    // --- serial marker (byte 256) ---
    static constexpr uint8_t kSerialPresent = 0xAA;
    static constexpr uint8_t kSerialEmpty = 0x55;
    static constexpr uint8_t kSerialAlternative = 0xA5;  // family 5: the alternative offsets

    // The header check byte's bias and the families that carry one.
    static constexpr uint8_t kCheckByteBias = 0x55;
    static constexpr bool HasCheckByte(int32_t family) { return family == 4 || family == 5; }

    // The bank tag of a component type 0 to 4 ("XROM", "PRDY", "HOST", "RDSD", "RDSC"); empty for
    // any other type.
    static std::string_view BankTag(int32_t componentType);
    // Byte 250 for a size byte and the four tag bytes: the low byte of their sum plus 0x55.
    static uint8_t CheckByte(uint8_t sizeByte, std::span<const uint8_t, kTagLength> tag);

    // The header's fields as they lie from byte 250: check byte, size byte, bank tag.
    static constexpr uint32_t kHeaderFieldsLength = kHeaderEnd - kCheckByteOffset;
    using HeaderFields = std::span<const uint8_t, kHeaderFieldsLength>;
    // The bank tag is the component type's: kImageInvalid otherwise (also for a type without one).
    static Result CheckTagField(HeaderFields fields, int32_t componentType);
    // The check byte matches the size byte and the tag: kImageCheckByteWrong otherwise.
    static Result CheckCheckByte(HeaderFields fields);
    // The one header check of a bank, in a file or in the flash: the tag as CheckTagField, and for
    // families 4 and 5 the check byte as CheckCheckByte.
    static Result CheckHeaderFields(HeaderFields fields, int32_t componentType, int32_t family);

    // The family that `tag` (seven characters) names when it lies at `offset` (435, 464 or 496);
    // kHubFamilyUnknown when it names none there.
    static int32_t FamilyOfChipTag(std::string_view tag, uint32_t offset);
    // The chip-tag offsets in the order they are tested: 464, 435, 496.
    static std::span<const uint32_t> ChipTagOffsets();

    // The fields' places for a family and the image's serial marker (used by family 5 only).
    static HubImageLayout Layout(int32_t family, uint8_t serialMarker);
};

}  // namespace kvi
