/*
 * Parses raw BOS and configuration descriptor bytes. Each walk moves from descriptor to descriptor
 * by the length byte at its start, checking that length against the bytes left before reading any
 * field.
 */
#include "usb/DescriptorWalk.h"

#include <algorithm>

namespace kvi {
namespace {

constexpr std::size_t kBosHeaderSize = 5;
constexpr std::size_t kCapabilityHeaderSize = 3;
constexpr std::size_t kContainerIdCapabilitySize = 20;
constexpr std::size_t kContainerIdOffset = 4;
constexpr uint8_t kInterfaceDescriptorType = 4;
constexpr std::size_t kInterfaceDescriptorSize = 9;

// Bytes 5 to 7 of an interface descriptor are its class, subclass and protocol; the caller has
// already checked that at least 9 bytes are present.
uint32_t ClassOf(std::span<const uint8_t> interface) {
    return static_cast<uint32_t>(interface[5]) | static_cast<uint32_t>(interface[6]) << 8 |
           static_cast<uint32_t>(interface[7]) << 16;
}

}  // namespace

WalkResult ContainerIdFromBos(std::span<const uint8_t> bos, std::span<uint8_t, kContainerIdBytes> out) {
    if (bos.size() < kBosHeaderSize || bos[1] != kBosDescriptorType) return WalkResult::Malformed;
    // The walk starts after the header's own bLength, which may exceed 5; wTotalLength is not
    // consulted, only the bytes that arrived.
    std::size_t offset = bos[0];
    if (offset < kBosHeaderSize || offset > bos.size()) return WalkResult::Malformed;
    // bNumDeviceCaps bounds the walk; any bytes after that many capabilities are ignored.
    const unsigned capabilities = bos[4];
    for (unsigned i = 0; i < capabilities; ++i) {
        if (bos.size() - offset < kCapabilityHeaderSize) return WalkResult::Malformed;
        const std::size_t length = bos[offset];
        // A length below 3 would not carry the offset past the capability header, so it is
        // rejected.
        if (length < kCapabilityHeaderSize || length > bos.size() - offset) return WalkResult::Malformed;
        if (bos[offset + 2] == kContainerIdCapability) {
            if (length < kContainerIdCapabilitySize) return WalkResult::Malformed;
            std::copy_n(bos.begin() + static_cast<std::ptrdiff_t>(offset + kContainerIdOffset), kContainerIdBytes,
                        out.begin());
            return WalkResult::Found;
        }
        offset += length;
    }
    return WalkResult::NotFound;
}

WalkResult FirstInterfaceClass(std::span<const uint8_t> configuration, uint32_t& value) {
    bool seen = false;
    uint32_t last = 0;
    for (std::size_t offset = 0; offset < configuration.size();) {
        if (configuration.size() - offset < 2) return WalkResult::Malformed;
        const std::size_t length = configuration[offset];
        // A length below 2 is rejected, since otherwise the loop would not advance.
        if (length < 2 || length > configuration.size() - offset) return WalkResult::Malformed;
        if (configuration[offset + 1] == kInterfaceDescriptorType) {
            if (length < kInterfaceDescriptorSize) return WalkResult::Malformed;
            last = ClassOf(configuration.subspan(offset, length));
            seen = true;
            // Example: interfaces of class 0 and then 0xFF; the first is remembered, and the
            // second replaces it and ends the walk.
            if ((last & 0xFF) != 0) break;
        }
        offset += length;
    }
    if (!seen) return WalkResult::NotFound;
    value = last;
    return WalkResult::Found;
}

}  // namespace kvi
