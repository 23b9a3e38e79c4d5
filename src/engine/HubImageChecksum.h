#pragma once
// The checksum of a hub bank image: the 16-bit sum (wrapping) of every byte before the image's
// last two, stored in those two bytes big-endian (high byte first). The engine's bank checks and
// writes and the newer hub path's image parser and programmer all use this one implementation; the
// hub maker's Power Delivery images end with the same checksum.
//
// The image-wide operations take exactly the bank image: `image.size()` is the image's size, so a
// caller holding a longer buffer passes its first `size` bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/ResultCodes.h"

namespace kvi {

// What an image file says of its own checksum.
struct FileChecksum {
    bool whole = false;  // the file holds its whole image, so that its checksum can be judged
    uint16_t stored = 0;
    uint16_t computed = 0;
    // A whole image whose stored checksum is not the sum of the bytes before it: the file was
    // damaged on its way (a broken download, a bad copy).
    bool Damaged() const { return whole && stored != computed; }
};

class HubImageChecksum {
public:
    // Bytes the stored checksum takes at the end of an image.
    static constexpr std::size_t kFieldSize = 2;

    // `initial` plus the sum of the bytes, modulo 0x10000. A null `bytes` sums nothing.
    static uint16_t Sum(const uint8_t* bytes, std::size_t length, uint16_t initial = 0);
    static uint16_t Sum(std::span<const uint8_t> bytes, uint16_t initial = 0);

    // The sum of every byte before the checksum field. kImageTooShort when the image is shorter
    // than the field.
    static Result Compute(std::span<const uint8_t> image, uint16_t& sum);
    // The checksum stored in the last two bytes. kImageTooShort as Compute.
    static Result ReadStored(std::span<const uint8_t> image, uint16_t& stored);
    // Computes the checksum and stores it in the last two bytes. kImageTooShort as Compute.
    static Result Store(std::span<uint8_t> image);
    // The stored checksum equals the computed one; false for an image too short to hold one.
    static bool Matches(std::span<const uint8_t> image);
    // The checksum of the image of `imageSize` bytes that a file holds in its first bytes, as the
    // file gives it: not whole when the file is shorter than the image (its checksum lies beyond
    // the file's end) or the image too short to carry one.
    static FileChecksum JudgeFile(std::span<const uint8_t> file, std::size_t imageSize);
};

}  // namespace kvi
