/*
 * Reads and patches the fields of a bank image in a caller's buffer. Every access first passes
 * Holds, so a field reaching past the buffer gives kImageTooShort and touches no memory. Fixed
 * header fields are read at HubImageFormat offsets, Family scans the chip-tag places, and Layout
 * turns the family (and for family 5 the serial marker) into the offsets that ContainerId and
 * StringBlockValid use. The end-of-image operations take a size from the caller and go through
 * Image, which trims the buffer to that size first. MutableHubImageView writes through a second,
 * writable span over the same bytes.
 */
#include "programmers/hub/HubImageView.h"

#include <algorithm>

#include "engine/HubImageChecksum.h"

namespace kvi {

// The subtraction is done only after offset <= size holds, so offset + length never has to be
// computed and cannot overflow; e.g. a buffer of 300 bytes with offset 298 and length 4 fails
// because 4 > 2. An empty field at the very end (offset 300, length 0) is held.
bool HubImageView::Holds(std::size_t offset, std::size_t length) const {
    return offset <= m_bytes.size() && length <= m_bytes.size() - offset;
}

Result HubImageView::ReadByte(uint32_t offset, uint8_t& out) const {
    if (!Holds(offset, 1)) return kImageTooShort;
    out = m_bytes[offset];
    return kOk;
}

Result HubImageView::ReadU16(uint32_t offset, uint16_t& out) const {
    if (!Holds(offset, 2)) return kImageTooShort;
    // Low byte first: bytes 0x34, 0x12 give 0x1234.
    out = static_cast<uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8));
    return kOk;
}

Result HubImageView::ReadBytes(uint32_t offset, std::span<uint8_t> out) const {
    if (!Holds(offset, out.size())) return kImageTooShort;
    std::span<const uint8_t> field = m_bytes.subspan(offset, out.size());
    std::copy(field.begin(), field.end(), out.begin());
    return kOk;
}

Result HubImageView::ReadText(uint32_t offset, uint32_t length, std::string& out) const {
    if (!Holds(offset, length)) return kImageTooShort;
    std::span<const uint8_t> field = m_bytes.subspan(offset, length);
    // The string gets exactly `length` bytes, zeros included; nothing is trimmed.
    out.assign(field.begin(), field.end());
    return kOk;
}

Result HubImageView::SizeFromHeader(uint32_t& size) const {
    uint8_t kb = 0;
    Result r = ReadByte(HubImageFormat::kSizeOffset, kb);
    // `size` is left unchanged when the read fails. The largest byte, 255, gives 261120. A byte of
    // 0 gives 0, which Image later refuses because 0 is below every minimum.
    if (Succeeded(r)) size = kb * HubImageFormat::kSizeUnit;
    return r;
}

Result HubImageView::Version(uint16_t& version) const {
    return ReadU16(HubImageFormat::kVersionOffset, version);
}

Result HubImageView::BankTag(std::string& tag) const {
    return ReadText(HubImageFormat::kTagOffset, HubImageFormat::kTagLength, tag);
}

Result HubImageView::SerialMarker(uint8_t& marker) const {
    return ReadByte(HubImageFormat::kSerialMarkerOffset, marker);
}

Result HubImageView::ChipTag(uint32_t offset, std::string& tag) const {
    return ReadText(offset, HubImageFormat::kChipTagLength, tag);
}

int32_t HubImageView::Family() const {
    for (uint32_t offset : HubImageFormat::ChipTagOffsets()) {
        std::string tag;
        // A tag place past the buffer's end is skipped, not reported; e.g. a 460-byte buffer fails
        // at 464 but is still tested at 435.
        if (Failed(ChipTag(offset, tag))) continue;
        int32_t family = HubImageFormat::FamilyOfChipTag(tag, offset);
        if (family != kHubFamilyUnknown) return family;
    }
    return kHubFamilyUnknown;
}

Result HubImageView::Layout(int32_t family, HubImageLayout& layout) const {
    uint8_t marker = 0;
    // Only family 5 needs the marker, so a buffer too short to hold byte 256 fails only for that
    // family; other families pass 0, which HubImageFormat::Layout does not use.
    if (family == 5) {
        Result r = SerialMarker(marker);
        if (Failed(r)) return r;
    }
    layout = HubImageFormat::Layout(family, marker);
    return kOk;
}

Result HubImageView::ContainerId(const HubImageLayout& layout,
                                 std::array<uint8_t, HubImageFormat::kContainerIdLength>& id) const {
    return ReadBytes(layout.containerId, id);
}

Result HubImageView::StringBlockValid(const HubImageLayout& layout, bool& valid) const {
    // The whole 32-byte block must lie in the buffer even though only its first 28 bytes are
    // tested.
    if (!Holds(layout.stringBlock, HubImageFormat::kStringBlockLength)) return kImageTooShort;
    valid = true;
    for (uint8_t b : m_bytes.subspan(layout.stringBlock, HubImageFormat::kStringBlockCheckedLength)) {
        // Both bounds are inclusive, so a space (0x20) and 0x40 both pass; one byte outside the
        // range makes the block invalid.
        if (b < 0x20 || b > 0x40) valid = false;
    }
    return kOk;
}

std::optional<HubImageFormat::HeaderFields> HubImageView::HeaderFields() const {
    if (!Holds(HubImageFormat::kCheckByteOffset, HubImageFormat::kHeaderFieldsLength)) return std::nullopt;
    // A fixed-extent span of bytes 250 to 255, so the HubImageFormat checks index the check byte,
    // size byte and tag without further bounds checks.
    return m_bytes.subspan(HubImageFormat::kCheckByteOffset).first<HubImageFormat::kHeaderFieldsLength>();
}

Result HubImageView::CheckTag(int32_t componentType) const {
    const auto fields = HeaderFields();
    return fields ? HubImageFormat::CheckTagField(*fields, componentType) : kImageTooShort;
}

Result HubImageView::CheckHeaderByte() const {
    const auto fields = HeaderFields();
    return fields ? HubImageFormat::CheckCheckByte(*fields) : kImageTooShort;
}

Result HubImageView::CheckHeader(int32_t componentType, int32_t family) const {
    const auto fields = HeaderFields();
    // A buffer shorter than 256 bytes fails here, before either the tag or the check byte is
    // looked at.
    if (!Holds(0, HubImageFormat::kHeaderEnd) || !fields) return kImageTooShort;
    return HubImageFormat::CheckHeaderFields(*fields, componentType, family);
}

Result HubImageView::Image(uint32_t size, uint32_t minimum, std::span<const uint8_t>& image) const {
    // `minimum` keeps the callers' `size - n` index from wrapping: a size of 0, as from a zero
    // size byte, or a size of 2 for the option byte is refused.
    if (size < minimum || size > m_bytes.size()) return kImageTooShort;
    image = m_bytes.first(size);
    return kOk;
}

Result HubImageView::OptionByte(uint32_t size, uint8_t& option) const {
    std::span<const uint8_t> image;
    Result r = Image(size, HubImageFormat::kOptionByteFromEnd, image);
    // For a 64 KB image (size 65536) the option byte is byte 65533.
    if (Succeeded(r)) option = image[size - HubImageFormat::kOptionByteFromEnd];
    return r;
}

Result HubImageView::Checksum(uint32_t size, uint16_t& sum) const {
    std::span<const uint8_t> image;
    Result r = Image(size, HubImageFormat::kChecksumFromEnd, image);
    // The checksum is computed over the trimmed image only, so bytes past `size` never count.
    return Succeeded(r) ? HubImageChecksum::Compute(image, sum) : r;
}

Result HubImageView::StoredChecksum(uint32_t size, uint16_t& stored) const {
    std::span<const uint8_t> image;
    Result r = Image(size, HubImageFormat::kChecksumFromEnd, image);
    return Succeeded(r) ? HubImageChecksum::ReadStored(image, stored) : r;
}

Result HubImageView::ChecksumMatches(uint32_t size, bool& matches) const {
    std::span<const uint8_t> image;
    Result r = Image(size, HubImageFormat::kChecksumFromEnd, image);
    if (Succeeded(r)) matches = HubImageChecksum::Matches(image);
    return r;
}

Result MutableHubImageView::WriteByte(uint32_t offset, uint8_t value) {
    if (!Holds(offset, 1)) return kImageTooShort;
    m_mutable[offset] = value;
    return kOk;
}

Result MutableHubImageView::WriteBytes(uint32_t offset, std::span<const uint8_t> data) {
    if (!Holds(offset, data.size())) return kImageTooShort;
    std::copy(data.begin(), data.end(), m_mutable.begin() + offset);
    return kOk;
}

Result MutableHubImageView::WriteOptionByte(uint32_t size, uint8_t option) {
    std::span<const uint8_t> image;
    Result r = Image(size, HubImageFormat::kOptionByteFromEnd, image);
    // Image has already proved that the first `size` bytes are in the buffer; the write goes
    // through m_mutable, which covers the same bytes.
    if (Succeeded(r)) m_mutable[size - HubImageFormat::kOptionByteFromEnd] = option;
    return r;
}

Result MutableHubImageView::StoreChecksum(uint32_t size) {
    std::span<const uint8_t> image;
    Result r = Image(size, HubImageFormat::kChecksumFromEnd, image);
    // Store gets only the first `size` bytes, so it writes the sum at size - 2 of the bank image,
    // not at the buffer's end.
    return Succeeded(r) ? HubImageChecksum::Store(m_mutable.first(size)) : r;
}

}  // namespace kvi
