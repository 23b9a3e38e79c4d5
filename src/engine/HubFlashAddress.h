#pragma once
// How a flash address travels in the hub's flash requests: address bits 16 to 19 in wValue bits
// 12 to 15, bits 0 to 15 in wIndex. The form reaches the first megabyte; an address beyond it
// cannot be requested (it is refused, never folded onto a lower block). The 4 KB sector erase
// names its sector by the address code 0x100 | (sector << 4) | 64 KB block.
#include <cstdint>

namespace kvi {

struct HubFlashAddress {
    static constexpr uint32_t kReach = 0x100000;
    static constexpr uint32_t kSectorSize = 0x1000;
    static constexpr uint16_t kSectorCodeFlag = 0x100;

    // wValue's address bits (to be ORed with a function code where a request carries one).
    static constexpr uint16_t Value(uint32_t address) { return static_cast<uint16_t>((address >> 16) << 12); }
    static constexpr uint16_t Index(uint32_t address) { return static_cast<uint16_t>(address & 0xFFFF); }
    // Whether [address, address + length) lies within the reach of the form.
    static constexpr bool Reaches(uint32_t address, uint32_t length) {
        return uint64_t{address} + length <= kReach;
    }
    // The erase wIndex of the 4 KB sector that holds `address` (below kReach).
    static constexpr uint16_t SectorCode(uint32_t address) {
        return static_cast<uint16_t>(kSectorCodeFlag | (((address >> 12) & 0xF) << 4) | ((address >> 16) & 0xF));
    }
};

}  // namespace kvi
