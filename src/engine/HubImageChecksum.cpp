/*
 * Computes, reads and writes the 16-bit wrapping byte sum kept big-endian in the last two bytes of
 * a hub bank image. Store, Matches and JudgeFile are built on Compute and ReadStored, which share
 * one too-short check.
 */
#include "engine/HubImageChecksum.h"

namespace kvi {

uint16_t HubImageChecksum::Sum(const uint8_t* bytes, std::size_t length, uint16_t initial) {
    if (bytes == nullptr) return initial;
    return Sum(std::span<const uint8_t>(bytes, length), initial);
}

uint16_t HubImageChecksum::Sum(std::span<const uint8_t> bytes, uint16_t initial) {
    uint16_t sum = initial;
    // The cast wraps: 0xFFFF plus 0x02 gives 0x0001.
    for (uint8_t b : bytes) sum = static_cast<uint16_t>(sum + b);
    return sum;
}

Result HubImageChecksum::Compute(std::span<const uint8_t> image, uint16_t& sum) {
    if (image.size() < kFieldSize) return kImageTooShort;
    // A two-byte image sums no bytes, so its checksum is 0.
    sum = Sum(image.first(image.size() - kFieldSize));
    return kOk;
}

Result HubImageChecksum::ReadStored(std::span<const uint8_t> image, uint16_t& stored) {
    if (image.size() < kFieldSize) return kImageTooShort;
    const std::size_t at = image.size() - kFieldSize;
    // High byte first: the bytes 0x12 0x34 give 0x1234.
    stored = static_cast<uint16_t>((image[at] << 8) | image[at + 1]);
    return kOk;
}

Result HubImageChecksum::Store(std::span<uint8_t> image) {
    uint16_t sum = 0;
    Result r = Compute(image, sum);
    if (Failed(r)) return r;
    const std::size_t at = image.size() - kFieldSize;
    image[at] = static_cast<uint8_t>(sum >> 8);
    image[at + 1] = static_cast<uint8_t>(sum & 0xFF);
    return kOk;
}

bool HubImageChecksum::Matches(std::span<const uint8_t> image) {
    uint16_t sum = 0, stored = 0;
    return Succeeded(Compute(image, sum)) && Succeeded(ReadStored(image, stored)) && sum == stored;
}

FileChecksum HubImageChecksum::JudgeFile(std::span<const uint8_t> file, std::size_t imageSize) {
    FileChecksum judged;
    // A file shorter than imageSize leaves whole false and both sums at 0, so Damaged() is false
    // for it.
    if (imageSize < kFieldSize || file.size() < imageSize) return judged;
    const std::span<const uint8_t> image = file.first(imageSize);
    judged.whole = Succeeded(Compute(image, judged.computed)) && Succeeded(ReadStored(image, judged.stored));
    return judged;
}

}  // namespace kvi
