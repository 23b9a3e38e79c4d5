/*
 * Builds a 256-entry table at compile time from polynomial 0x07, shifting each byte value through
 * eight MSB-first steps, so Compute folds in each input byte with one lookup indexed by crc XOR
 * byte.
 */
#include "programmers/realtek/Crc8.h"

#include <array>

namespace kvi {
namespace {

constexpr uint8_t kPolynomial = 0x07;

constexpr std::array<uint8_t, 256> MakeTable() {
    std::array<uint8_t, 256> table{};
    for (size_t i = 0; i < table.size(); ++i) {
        uint8_t value = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            value = static_cast<uint8_t>((value & 0x80) != 0 ? (value << 1) ^ kPolynomial : value << 1);
        }
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint8_t, 256> kTable = MakeTable();

}  // namespace

uint8_t Crc8::Compute(std::span<const uint8_t> bytes, uint8_t crc) {
    // Passing an earlier result as `crc` continues a range that was split into pieces.
    for (uint8_t b : bytes) crc = kTable[static_cast<uint8_t>(crc ^ b)];
    return crc;
}

}  // namespace kvi
