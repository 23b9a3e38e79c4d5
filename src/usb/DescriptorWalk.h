#pragma once
// Walks through descriptor sets as a device returned them (a BOS descriptor with its device
// capabilities, a configuration descriptor with what follows it). Every step is checked against
// the bytes that arrived: a length that is too small to move on or runs past the end makes the
// set malformed, never a read outside it.
#include <cstdint>
#include <span>

namespace kvi {

enum class WalkResult {
    Found,
    NotFound,   // well formed, without what was looked for
    Malformed,  // the set contradicts itself or what arrived
};

constexpr uint8_t kBosDescriptorType = 0x0F;
constexpr uint8_t kContainerIdCapability = 4;
constexpr std::size_t kContainerIdBytes = 16;

// The 16 bytes after the first four of the first container-ID capability (type 4) among the
// bNumDeviceCaps capabilities that follow the BOS header. `out` is written only on Found.
WalkResult ContainerIdFromBos(std::span<const uint8_t> bos, std::span<uint8_t, kContainerIdBytes> out);

// class | subclass << 8 | protocol << 16 of the first interface descriptor whose class is not 0,
// or of the last interface descriptor when all are 0. `value` is written only on Found.
WalkResult FirstInterfaceClass(std::span<const uint8_t> configuration, uint32_t& value);

}  // namespace kvi
