#pragma once
// TI Power Delivery controller images for tests, laid out here on their own (literal offsets):
// a region image (region header at 0, configuration with tagged records, patch code) and a full
// image (the controller's flash from address 0: the flash header with the two region pointers, a
// region at each).
//
//   auto region = TiPdImageBuilder().Version(0x01020304).Region();
//   auto full = TiPdImageBuilder().Version(7).Full();
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

class TiPdImageBuilder {
public:
    static constexpr uint32_t kMagic = 0xACE00001u;
    static constexpr uint32_t kConfigAt = 0x100;
    static constexpr uint32_t kConfigLength = 0x100;
    static constexpr uint32_t kPatchAt = 0x200;
    static constexpr uint32_t kRegion0Pointer = 0x2000;
    static constexpr uint32_t kRegion1Pointer = 0x10000;

    // The version in the configuration's tagged record 0x07000600.
    TiPdImageBuilder& Version(uint32_t version) { m_version = version; return *this; }
    // Patch code length; the region's written length is 0x200 + this.
    TiPdImageBuilder& PatchLength(uint32_t length) { m_patchLength = length; return *this; }
    // Bytes after the patch code that a region image file carries but an update does not write.
    TiPdImageBuilder& Trailing(uint32_t bytes) { m_trailing = bytes; return *this; }
    TiPdImageBuilder& Seed(uint8_t seed) { m_seed = seed; return *this; }
    // A region image without the version record.
    TiPdImageBuilder& NoVersion() { m_noVersion = true; return *this; }

    uint32_t WrittenLength() const { return kPatchAt + m_patchLength; }

    std::vector<uint8_t> Region() const {
        std::vector<uint8_t> image(WrittenLength() + m_trailing);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + m_seed + (i >> 8));
        Put32(image, 0, kMagic);
        Put32(image, 8, kPatchAt);
        Put32(image, 12, m_patchLength);
        Put32(image, 68, kConfigLength);
        Put32(image, 72, kConfigAt);
        // Two tagged records: one of 4 payload bytes, then the version record (8 payload bytes).
        const uint32_t first = kConfigAt + 36;
        Put32(image, first, 0x03000102u);
        Put32(image, first + 8, m_noVersion ? 0x07000502u : 0x07000603u);
        Put32(image, first + 12, m_version);
        return image;
    }

    // The flash header (region 0 at `region0`, region 1 at `region1`, each pointer split between
    // its two fields) and this region at both pointers, region 1 copied last; the image ends with
    // the higher region.
    std::vector<uint8_t> Full(uint32_t region1 = kRegion1Pointer, uint32_t region0 = kRegion0Pointer) const {
        const std::vector<uint8_t> region = Region();
        std::vector<uint8_t> image(std::max(region0, region1) + region.size(), 0xFF);
        Put32(image, 0, region0);
        Put32(image, 4092, 0);
        Put32(image, 4096, region1 - 0x100);
        Put32(image, 8188, 0x100);
        std::copy(region.begin(), region.end(), image.begin() + region0);
        std::copy(region.begin(), region.end(), image.begin() + region1);
        return image;
    }

    static void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

private:
    uint32_t m_version = 0x00010000;
    uint32_t m_patchLength = 0x2145;
    uint32_t m_trailing = 0;
    uint8_t m_seed = 3;
    bool m_noVersion = false;
};

}  // namespace testing_support
