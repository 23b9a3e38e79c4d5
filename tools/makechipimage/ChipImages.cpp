/*
 * Builds a test firmware image for a chip kind at a given version with the shared image builders.
 * It returns nullopt for an unknown kind, or for a pd or mcu version above 0xFFFF, since their
 * version field holds 16 bits.
 */
#include "makechipimage/ChipImages.h"

#include "support/PdImageBuilder.h"
#include "support/ScalerImages.h"
#include "support/TiPdImageBuilder.h"

namespace makechipimage {
namespace {

constexpr size_t kScalerImageSize = 0x2000;
constexpr size_t kMcuImageSize = 0x400;

// The version's bytes, most significant first.
std::vector<uint8_t> BigEndian(uint32_t value, size_t length) {
    std::vector<uint8_t> bytes(length);
    // BigEndian(0x0102, 2) gives {0x01, 0x02} and BigEndian(0x0102, 4) gives {0x00, 0x00, 0x01,
    // 0x02}; bits above length*8 are dropped.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (length - 1 - i)));
    return bytes;
}

// Images of different versions differ beyond their version bytes.
uint8_t Seed(uint32_t version) { return static_cast<uint8_t>(version * 7 + 1); }

}  // namespace

std::optional<std::vector<uint8_t>> ChipImage(const std::string& kind, uint32_t version) {
    using namespace testing_support;
    if (kind == "pd" && version <= 0xFFFF) {
        return PdImageBuilder().SizeKb(32).Version(static_cast<uint16_t>(version)).Seed(Seed(version)).Build();
    }
    // The ti image takes the full 32-bit version with no bound.
    if (kind == "ti") return TiPdImageBuilder().Version(version).Seed(Seed(version)).Full();
    if (kind == "realtek" || kind == "mstar") {
        return ScalerImageBuilder(kScalerImageSize, Seed(version)).Version(kScalerVersionOffset, BigEndian(version, 4)).Build();
    }
    if (kind == "mcu" && version <= 0xFFFF) {
        return ScalerImageBuilder(kMcuImageSize, Seed(version)).Version(kMcuVersionOffset, BigEndian(version, 2)).Build();
    }
    return std::nullopt;
}

}  // namespace makechipimage
