/*
 * Decides whether two hub records sit at twin locations by comparing the root byte of their
 * location codes, then their seven port bytes level by level.
 */
#include "usb/CompanionLocation.h"

#include <cstring>

namespace kvi {

namespace {

constexpr int kLevelsBelowRoot = 7;

uint8_t LevelByte(uint64_t location, int shift) { return static_cast<uint8_t>(location >> shift); }

}  // namespace

bool IsCompanionLocation(const UsbDevInfo& a, const UsbDevInfo& b, bool compareContainerIds) {
    if (a.BcdUsb() == b.BcdUsb()) return false;
    if (compareContainerIds && std::memcmp(a.ContainerId, b.ContainerId, kContainerIdSize) != 0)
        return false;
    if (LevelByte(a.LocationCode, 56) != LevelByte(b.LocationCode, 56)) return false;
    // Example: ports 2,3 against 2,4 under the same root differ at one level where both are
    // non-zero, giving true; 2,3 against 2,3,1 has a port on one side only, giving false.
    int differing = 0;
    for (int level = 0; level < kLevelsBelowRoot; ++level) {
        int shift = 48 - 8 * level;
        uint8_t portA = LevelByte(a.LocationCode, shift);
        uint8_t portB = LevelByte(b.LocationCode, shift);
        if (portA == portB) continue;
        if (portA == 0 || portB == 0 || ++differing > 1) return false;
    }
    return true;
}

}  // namespace kvi
