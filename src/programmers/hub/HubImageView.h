#pragma once
// Bounds-checked access to the fields of a hub bank image in a buffer (layout in
// HubImageFormat). Every read or write of a field that does not lie wholly inside the buffer fails
// with kImageTooShort and touches nothing. The operations that work on the image's end (option
// byte, checksum) take the bank image's size, which the caller knows (a fixed size, the header's
// size byte or the chip profile's image size); the buffer may be longer than that size, never
// shorter.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/ResultCodes.h"
#include "programmers/hub/HubImageFormat.h"

namespace kvi {

class HubImageView {
public:
    explicit HubImageView(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    std::size_t Length() const { return m_bytes.size(); }
    std::span<const uint8_t> Bytes() const { return m_bytes; }
    // The field [offset, offset + length) lies inside the buffer.
    bool Holds(std::size_t offset, std::size_t length) const;

    // --- raw fields ---
    Result ReadByte(uint32_t offset, uint8_t& out) const;
    Result ReadU16(uint32_t offset, uint16_t& out) const;  // little-endian
    Result ReadBytes(uint32_t offset, std::span<uint8_t> out) const;
    Result ReadText(uint32_t offset, uint32_t length, std::string& out) const;

    // --- header and fixed fields ---
    // Byte 251 x 1024 (0 when the byte is 0: the size-based operations then refuse the image).
    Result SizeFromHeader(uint32_t& size) const;
    Result Version(uint16_t& version) const;
    Result BankTag(std::string& tag) const;
    Result SerialMarker(uint8_t& marker) const;
    Result ChipTag(uint32_t offset, std::string& tag) const;
    // The family of the first chip tag that names one, tested at 464, 435 and 496; a tag place
    // beyond the buffer names none. kHubFamilyUnknown when no tag matches.
    int32_t Family() const;
    // The fields' places for `family`; family 5 reads the serial marker to choose.
    Result Layout(int32_t family, HubImageLayout& layout) const;
    Result ContainerId(const HubImageLayout& layout,
                       std::array<uint8_t, HubImageFormat::kContainerIdLength>& id) const;
    // The string-information block is valid when its bytes S to S + 27 all lie in 0x20 to 0x40.
    Result StringBlockValid(const HubImageLayout& layout, bool& valid) const;

    // --- header checks ---
    // The bank tag is the component type's: kImageInvalid otherwise (also for a type without one).
    Result CheckTag(int32_t componentType) const;
    // Byte 250 matches the size byte and the tag: kImageCheckByteWrong otherwise.
    Result CheckHeaderByte() const;
    // A buffer shorter than the header: kImageTooShort; the tag as CheckTag; for families 4 and 5
    // the check byte as CheckHeaderByte.
    Result CheckHeader(int32_t componentType, int32_t family) const;

    // --- fields at the end of a bank image of `size` bytes ---
    Result OptionByte(uint32_t size, uint8_t& option) const;
    // The sum of the `size - 2` bytes before the checksum field.
    Result Checksum(uint32_t size, uint16_t& sum) const;
    // The checksum stored big-endian at size - 2.
    Result StoredChecksum(uint32_t size, uint16_t& stored) const;
    Result ChecksumMatches(uint32_t size, bool& matches) const;

protected:
    // Bytes 250 to 255; none when the buffer does not hold them.
    std::optional<HubImageFormat::HeaderFields> HeaderFields() const;
    // The first `size` bytes; kImageTooShort when the buffer or the size cannot hold `minimum`
    // bytes or the buffer is shorter than `size`.
    Result Image(uint32_t size, uint32_t minimum, std::span<const uint8_t>& image) const;

private:
    std::span<const uint8_t> m_bytes;
};

// The same view, with bounds-checked patches.
class MutableHubImageView : public HubImageView {
public:
    explicit MutableHubImageView(std::span<uint8_t> bytes) : HubImageView(bytes), m_mutable(bytes) {}

    Result WriteByte(uint32_t offset, uint8_t value);
    Result WriteBytes(uint32_t offset, std::span<const uint8_t> data);
    Result WriteOptionByte(uint32_t size, uint8_t option);
    // Computes the checksum of the bank image of `size` bytes and stores it at size - 2.
    Result StoreChecksum(uint32_t size);

private:
    std::span<uint8_t> m_mutable;
};

}  // namespace kvi
