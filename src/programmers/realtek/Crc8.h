#pragma once
// CRC-8 with polynomial 0x07, initial value 0, no reflection and no final XOR (the SMBus packet
// error code): the value a Realtek scaler's ISP engine computes over a flash range.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kvi {

class Crc8 {
public:
    // The CRC of `bytes`, continuing from `crc` (0 for a new range).
    static uint8_t Compute(std::span<const uint8_t> bytes, uint8_t crc = 0);
};

}  // namespace kvi
