#pragma once
// A TI Power Delivery controller image as the TI programmer reads it (little-endian u32 fields).
// A region image starts with its region header (the region magic at 0); a full image is the
// controller's whole flash from address 0: an 8192-byte flash header with the region pointers, its
// region header at 8192. Which of the two a file is, the magic at 0 decides, never the pointers: a
// file that does not start with the magic carries a flash header and is a full image, whatever its
// pointers say. A full image's flash header must name two different regions past itself, each held
// whole in the file, whose spans do not intersect: a region's span runs from its pointer to the end
// of the later of its configuration and its patch code (and at least over its 80-byte header); two
// regions may touch, one ending where the other starts.
//
// Every offset and length the image gives is checked against the image before it is used, and
// what one erase can cover (255 blocks of 4 KB) bounds what is written: a malformed image is
// refused (kImageInvalid) before the controller is touched.
#include <cstdint>
#include <span>
#include <string>

#include "core/ResultCodes.h"

namespace kvi {

// What the programmer takes from an image.
struct TiRegionRecord {
    bool full = false;            // the image carries a flash header
    uint32_t region0Pointer = 0;  // both 0 for a region image
    uint32_t region1Pointer = 0;
    uint32_t header52 = 0;
    uint32_t configOffset = 0;  // from the region start
    uint32_t configLength = 0;
    uint32_t patchOffset = 0;  // from the region start
    uint32_t patchLength = 0;
    int64_t version = -1;  // -1 when the image names none

    bool IsFullImage() const { return full; }
    // What a region update writes: the region up to the end of its patch code.
    uint64_t WrittenLength() const { return uint64_t{patchOffset} + patchLength; }
};

class TiPdImage {
public:
    static constexpr uint32_t kRegionMagic = 0xACE00001u;
    static constexpr uint32_t kRegionHeaderSize = 80;
    static constexpr uint32_t kFlashHeaderSize = 8192;
    static constexpr uint32_t kBlockSize = 4096;
    // The most one erase task can clear.
    static constexpr uint32_t kMaxEraseBlocks = 255;
    static constexpr uint64_t kMaxWriteLength = uint64_t{kMaxEraseBlocks} * kBlockSize;

    // The 4 KB blocks `length` bytes touch.
    static uint32_t BlocksOf(uint64_t length) { return static_cast<uint32_t>((length + kBlockSize - 1) / kBlockSize); }
    // Whether two region addresses name two regions of a controller's flash: both past its flash
    // header, and not the same.
    static bool NamesTwoRegions(uint32_t address0, uint32_t address1) {
        return address0 >= kFlashHeaderSize && address1 >= kFlashHeaderSize && address0 != address1;
    }
    // What `length` bytes take in whole 4 KB blocks.
    static uint64_t ErasedLength(uint64_t length) { return uint64_t{BlocksOf(length)} * kBlockSize; }
    // The space between two region addresses, whichever of them is the lower one.
    static uint32_t SpaceBetween(uint32_t address0, uint32_t address1) {
        return address0 > address1 ? address0 - address1 : address1 - address0;
    }
    // Whether a region of `length` bytes, erased in whole blocks, fits into the space between the
    // two region addresses.
    static bool FitsBetween(uint64_t length, uint32_t address0, uint32_t address1) {
        return ErasedLength(length) <= SpaceBetween(address0, address1);
    }

    // The version of an image file: the region header at 0, or at the offset the u32 at 0 gives;
    // kImageInvalid when the image is too short, has no region magic there, or its tagged records
    // are invalid, leave the image or name no version. `why` then says which, in words for the
    // user.
    static Result FileVersion(std::span<const uint8_t> image, uint32_t& version, std::string& why);
    // The record of an image about to be written: kImageInvalid for an image without its region
    // header, with an offset or length outside it, a region image whose written part (up to the end
    // of its patch code) leaves out its header or configuration, a full image whose flash header
    // does not name two different regions past itself that the image holds whole and that do not
    // intersect (a pointer of 0 included), or more than one erase can cover; `why` then says which,
    // in words for the user. An invalid or missing version record only leaves the version at -1.
    static Result Parse(std::span<const uint8_t> image, TiRegionRecord& record, std::string& why);

private:
    // Walks the tagged records from `start` up to `end` (at most the image end) for the version record:
    // kImageInvalid at an invalid tag or when the records end without one.
    static Result WalkForVersion(std::span<const uint8_t> image, uint64_t start, uint64_t end, uint32_t& version);
};

}  // namespace kvi
