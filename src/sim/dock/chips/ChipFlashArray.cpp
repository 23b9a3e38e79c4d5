/*
 * Keeps a chip's flash bytes beside a per-byte record of what each was last programmed with. Erase
 * and Program change both records and first hand their range to the TornWrite. Whole and
 * HoldsWhatWasWritten compare the two records.
 */
#include "sim/dock/chips/ChipFlashArray.h"

#include <algorithm>
#include <string>

namespace sim {

ChipFlashArray::ChipFlashArray(size_t size, std::span<const uint8_t> initial)
    : m_bytes(size, 0xFF), m_meant(size, kAsMade) {
    // Bytes past the image stay 0xFF, and every m_meant entry starts at kAsMade.
    std::copy_n(initial.begin(), std::min(size, initial.size()), m_bytes.begin());
}

std::vector<uint8_t> ChipFlashArray::Contents(uint32_t address, size_t n) const {
    if (!Contains(address, n)) return {};
    return {m_bytes.begin() + address, m_bytes.begin() + address + static_cast<std::ptrdiff_t>(n)};
}

void ChipFlashArray::Erase(uint32_t address, uint32_t length) {
    // Begin sees the range before it changes, so a later Tear can leave part of it as it was.
    m_torn.Begin(m_bytes, address, length);
    std::fill_n(m_bytes.begin() + address, length, uint8_t{0xFF});
    std::fill_n(m_meant.begin() + address, length, kNotWritten);
}

void ChipFlashArray::Program(uint32_t address, std::span<const uint8_t> data, ViolationLog& violations,
                             const char* chip) {
    m_torn.Begin(m_bytes, address, data.size());
    bool rising = false;
    for (size_t i = 0; i < data.size(); ++i) {
        uint8_t& cell = m_bytes[address + i];
        // A bit that is 1 in data but 0 in the cell would have to rise: data 0x3C over a cell of
        // 0x0F gives 0x30, so the program is flagged and the cell becomes 0x0C.
        rising = rising || (data[i] & ~cell) != 0;
        cell &= data[i];
        m_meant[address + i] = data[i];
    }
    if (rising) {
        violations.Record(ViolationKind::ProgramOverUnerased, address,
                          std::string(chip) + ": a program over bytes not erased (ANDed)");
    }
}

bool ChipFlashArray::HoldsWhatWasWritten(uint32_t address, uint32_t length) const {
    if (!Contains(address, length)) return false;
    for (uint32_t i = address; i < address + length; ++i) {
        // An erased byte that was never programmed holds kNotWritten, which no byte value equals,
        // so it fails here.
        if (m_meant[i] != m_bytes[i]) return false;
    }
    return true;
}

bool ChipFlashArray::Whole(uint32_t address, uint32_t length) const {
    if (!Contains(address, length)) return false;
    const auto begin = m_meant.begin() + address;
    const bool asMade = std::all_of(begin, begin + length, [](int16_t meant) { return meant == kAsMade; });
    return asMade || HoldsWhatWasWritten(address, length);
}

}  // namespace sim
