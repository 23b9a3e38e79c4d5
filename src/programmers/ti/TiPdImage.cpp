#include "programmers/ti/TiPdImage.h"

#include <algorithm>

#include "engine/KvFilterProtocol.h"

namespace kvi {
namespace {

// Region header fields.
constexpr uint32_t kPatchOffsetField = 8;
constexpr uint32_t kPatchLengthField = 12;
constexpr uint32_t kHeader52Field = 52;
constexpr uint32_t kConfigLengthField = 68;
constexpr uint32_t kConfigOffsetField = 72;
// The first tagged record lies this far into the configuration.
constexpr uint32_t kFirstRecord = 36;
// Flash-header fields whose sums are the region pointers.
constexpr uint32_t kRegion0Fields[] = {0, 4092};
constexpr uint32_t kRegion1Fields[] = {4096, 8188};
constexpr uint32_t kVersionTag = 0x07000600u;
constexpr uint8_t kMaxTagByte0 = 15;
constexpr uint8_t kMaxTagByte1 = 6;

uint32_t U32(std::span<const uint8_t> image, uint64_t at) { return kvflt::LoadLe32(image.data() + at); }

bool HasMagicAt(std::span<const uint8_t> image, uint64_t base) {
    return base + TiPdImage::kRegionHeaderSize <= image.size() && U32(image, base) == TiPdImage::kRegionMagic;
}

uint32_t PointerOf(std::span<const uint8_t> image, const uint32_t (&fields)[2]) {
    return U32(image, fields[0]) + U32(image, fields[1]);
}

// Where a region's configuration and patch code end, from the region start.
uint64_t ConfigEnd(std::span<const uint8_t> image, uint64_t base) {
    return uint64_t{U32(image, base + kConfigOffsetField)} + U32(image, base + kConfigLengthField);
}
uint64_t PatchEnd(std::span<const uint8_t> image, uint64_t base) {
    return uint64_t{U32(image, base + kPatchOffsetField)} + U32(image, base + kPatchLengthField);
}

// Whether the image holds a whole region at `base`: its header with the magic, and its
// configuration and patch code up to their ends.
bool HoldsRegionAt(std::span<const uint8_t> image, uint64_t base) {
    if (!HasMagicAt(image, base)) return false;
    const uint64_t size = image.size() - base;
    return ConfigEnd(image, base) <= size && PatchEnd(image, base) <= size;
}

// The end of a whole region at `base`: the later of the ends of its header, its configuration and
// its patch code.
uint64_t RegionEnd(std::span<const uint8_t> image, uint64_t base) {
    return base + std::max({uint64_t{TiPdImage::kRegionHeaderSize}, ConfigEnd(image, base), PatchEnd(image, base)});
}

// Whether the whole regions at `first` and `second` share no byte; they may touch.
bool Apart(std::span<const uint8_t> image, uint64_t first, uint64_t second) {
    return RegionEnd(image, first) <= second || RegionEnd(image, second) <= first;
}

// A full image is erased and written from address 0 over the flash header and both regions.
// One cut short before the end of a region would still be written as far as it goes: the header
// and the first region new, the second missing or half old. Its verification fails, yet the
// controller boots the new first region after an update reported failed (or a mix of old and new
// bytes, when its flags pick the other). Its flash header must name two regions past itself (a
// pointer of 0 names none) and both must be whole in the image. Two regions that share bytes are
// not two regions: the later one's header lies in the earlier one's configuration or patch code,
// so the earlier one boots with the wrong version, or none; regions may only touch.
bool HoldsBothRegions(std::span<const uint8_t> image, const TiRegionRecord& record) {
    return TiPdImage::NamesTwoRegions(record.region0Pointer, record.region1Pointer) &&
           HoldsRegionAt(image, record.region0Pointer) && HoldsRegionAt(image, record.region1Pointer) &&
           Apart(image, record.region0Pointer, record.region1Pointer);
}

// A region image is written into each region up to the end of its patch code. Written without its
// whole header, the first region would be erased and fail its verification, leaving the controller
// one region short; written without its configuration, both regions would be left with theirs
// erased.
bool WritesItsHeaderAndConfiguration(std::span<const uint8_t> image) {
    const uint64_t written = PatchEnd(image, 0);
    return written >= TiPdImage::kRegionHeaderSize && ConfigEnd(image, 0) <= written;
}

}  // namespace

Result TiPdImage::WalkForVersion(std::span<const uint8_t> image, uint64_t start, uint64_t end, uint32_t& version) {
    end = end < image.size() ? end : image.size();
    for (uint64_t at = start; at + 4 <= end;) {
        const uint32_t tag = U32(image, at);
        if ((tag & 0xFF) > kMaxTagByte0 || ((tag >> 8) & 0xFF) > kMaxTagByte1) return kImageInvalid;
        if ((tag & 0xFFFFFF00u) == kVersionTag) {
            if (at + 8 > end) return kImageInvalid;
            version = U32(image, at + 4);
            return kOk;
        }
        at += 4 + (tag >> 24) + 1;
    }
    return kImageInvalid;
}

Result TiPdImage::FileVersion(std::span<const uint8_t> image, uint32_t& version) {
    if (image.size() < kRegionHeaderSize) return kImageInvalid;
    const uint64_t base = U32(image, 0) == kRegionMagic ? 0 : U32(image, 0);
    if (!HasMagicAt(image, base)) return kImageInvalid;
    const uint64_t first = base + U32(image, base + kConfigOffsetField) + kFirstRecord;
    return WalkForVersion(image, first, image.size(), version);
}

Result TiPdImage::Parse(std::span<const uint8_t> image, TiRegionRecord& record) {
    record = TiRegionRecord{};
    uint64_t base = 0;
    // An image that does not start with a region header carries a flash header before it, whatever
    // the pointers there say: written as a region, it would put that flash header into a region.
    if (!HasMagicAt(image, 0)) {
        if (!HasMagicAt(image, kFlashHeaderSize)) return kImageInvalid;
        base = kFlashHeaderSize;
        record.full = true;
        record.region0Pointer = PointerOf(image, kRegion0Fields);
        record.region1Pointer = PointerOf(image, kRegion1Fields);
    }
    if (!HoldsRegionAt(image, base)) return kImageInvalid;
    if (record.full ? !HoldsBothRegions(image, record) : !WritesItsHeaderAndConfiguration(image))
        return kImageInvalid;
    record.header52 = U32(image, base + kHeader52Field);
    record.configOffset = U32(image, base + kConfigOffsetField);
    record.configLength = U32(image, base + kConfigLengthField);
    record.patchOffset = U32(image, base + kPatchOffsetField);
    record.patchLength = U32(image, base + kPatchLengthField);
    const uint64_t written = record.full ? image.size() : record.WrittenLength();
    if (written > kMaxWriteLength) return kImageInvalid;
    uint32_t version = 0;
    const uint64_t config = base + record.configOffset;
    if (WalkForVersion(image, config + kFirstRecord, config + record.configLength, version) == kOk)
        record.version = version;
    return kOk;
}

}  // namespace kvi
