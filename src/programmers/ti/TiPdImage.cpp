#include "programmers/ti/TiPdImage.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "core/Log.h"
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

using ull = unsigned long long;

// Says in `why` what is wrong with the image; kImageInvalid.
Result Refused(std::string& why, const char* format, ...) LOG_FORMAT_CHECK(2, 3);
Result Refused(std::string& why, const char* format, ...) {
    char text[224];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    why = text;
    return kImageInvalid;
}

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

// Why the image holds no whole region at `base` (`name`: "the region", "region 0", ...); kOk when it
// holds one.
Result RegionRefused(std::span<const uint8_t> image, uint64_t base, const char* name, std::string& why) {
    if (base + TiPdImage::kRegionHeaderSize > image.size())
        return Refused(why, "%s at 0x%llX lies past the end of the file (0x%zX bytes)", name, ull{base}, image.size());
    if (!HasMagicAt(image, base)) {
        return Refused(why, "%s at 0x%llX starts with no region header (0x%08X)", name, ull{base},
                       TiPdImage::kRegionMagic);
    }
    if (!HoldsRegionAt(image, base)) {
        return Refused(why, "%s at 0x%llX runs to 0x%llX, past the end of the file (0x%zX bytes)", name, ull{base},
                       ull{RegionEnd(image, base)}, image.size());
    }
    return kOk;
}

// Why the image has no region header where one is looked for: at its start, nor at `next`, which
// `where` tells ("after a flash header", "where its first word points").
Result NoRegionHeader(std::span<const uint8_t> image, uint64_t next, const char* where, std::string& why) {
    if (image.size() < TiPdImage::kRegionHeaderSize) {
        return Refused(why, "the file holds %zu bytes, fewer than a region header's %u", image.size(),
                       TiPdImage::kRegionHeaderSize);
    }
    return Refused(why,
                   "the file is no image of TI's Power Delivery controller: it holds no region header (0x%08X) at its "
                   "start, nor at 0x%llX, %s",
                   TiPdImage::kRegionMagic, ull{next}, where);
}

// A full image is erased and written from address 0 over the flash header and both regions.
// One cut short before the end of a region would still be written as far as it goes: the header
// and the first region new, the second missing or half old. Its verification fails, yet the
// controller boots the new first region after an update reported failed (or a mix of old and new
// bytes, when its flags pick the other). Its flash header must name two regions past itself (a
// pointer of 0 names none) and both must be whole in the image. Two regions that share bytes are
// not two regions: the later one's header lies in the earlier one's configuration or patch code,
// so the earlier one boots with the wrong version, or none; regions may only touch.
Result HoldsBothRegions(std::span<const uint8_t> image, const TiRegionRecord& record, std::string& why) {
    const uint32_t r0 = record.region0Pointer;
    const uint32_t r1 = record.region1Pointer;
    if (!TiPdImage::NamesTwoRegions(r0, r1)) {
        return Refused(why,
                       "its flash header names region 0 at 0x%X and region 1 at 0x%X, not two regions past its "
                       "0x%X bytes",
                       r0, r1, TiPdImage::kFlashHeaderSize);
    }
    Result r = RegionRefused(image, r0, "region 0", why);
    if (r == kOk) r = RegionRefused(image, r1, "region 1", why);
    if (r != kOk || Apart(image, r0, r1)) return r;
    return Refused(why, "region 0 (0x%X to 0x%llX) and region 1 (0x%X to 0x%llX) share bytes", r0,
                   ull{RegionEnd(image, r0)}, r1, ull{RegionEnd(image, r1)});
}

// A region image is written into each region up to the end of its patch code. Written without its
// whole header, the first region would be erased and fail its verification, leaving the controller
// one region short; written without its configuration, both regions would be left with theirs
// erased.
Result WritesItsHeaderAndConfiguration(std::span<const uint8_t> image, std::string& why) {
    const uint64_t written = PatchEnd(image, 0);
    const uint64_t needed = std::max(uint64_t{TiPdImage::kRegionHeaderSize}, ConfigEnd(image, 0));
    if (written >= needed) return kOk;
    return Refused(why, "the region is written up to the end of its patch code at 0x%llX, short of the end of its "
                        "header and configuration at 0x%llX",
                   ull{written}, ull{needed});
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

Result TiPdImage::FileVersion(std::span<const uint8_t> image, uint32_t& version, std::string& why) {
    const uint64_t base = image.size() < kRegionHeaderSize || U32(image, 0) == kRegionMagic ? 0 : U32(image, 0);
    if (!HasMagicAt(image, base)) return NoRegionHeader(image, base, "where its first word points", why);
    const uint64_t first = base + U32(image, base + kConfigOffsetField) + kFirstRecord;
    if (WalkForVersion(image, first, image.size(), version) == kOk) return kOk;
    return Refused(why, "the configuration of its region at 0x%llX names no version: an invalid tag, or no version "
                        "record before the file ends",
                   ull{base});
}

Result TiPdImage::Parse(std::span<const uint8_t> image, TiRegionRecord& record, std::string& why) {
    record = TiRegionRecord{};
    uint64_t base = 0;
    // An image that does not start with a region header carries a flash header before it, whatever
    // the pointers there say: written as a region, it would put that flash header into a region.
    if (!HasMagicAt(image, 0)) {
        if (!HasMagicAt(image, kFlashHeaderSize))
            return NoRegionHeader(image, kFlashHeaderSize, "after a flash header", why);
        base = kFlashHeaderSize;
        record.full = true;
        record.region0Pointer = PointerOf(image, kRegion0Fields);
        record.region1Pointer = PointerOf(image, kRegion1Fields);
    }
    Result r = RegionRefused(image, base, "the region", why);
    if (r == kOk) r = record.full ? HoldsBothRegions(image, record, why) : WritesItsHeaderAndConfiguration(image, why);
    if (r != kOk) return r;
    record.header52 = U32(image, base + kHeader52Field);
    record.configOffset = U32(image, base + kConfigOffsetField);
    record.configLength = U32(image, base + kConfigLengthField);
    record.patchOffset = U32(image, base + kPatchOffsetField);
    record.patchLength = U32(image, base + kPatchLengthField);
    const uint64_t written = record.full ? image.size() : record.WrittenLength();
    if (written > kMaxWriteLength) {
        return Refused(why, "an update would write 0x%llX bytes, more than the 0x%llX one erase covers", ull{written},
                       ull{kMaxWriteLength});
    }
    uint32_t version = 0;
    const uint64_t config = base + record.configOffset;
    if (WalkForVersion(image, config + kFirstRecord, config + record.configLength, version) == kOk)
        record.version = version;
    return kOk;
}

}  // namespace kvi
