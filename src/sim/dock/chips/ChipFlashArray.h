#pragma once
// The flash array inside a chip behind the hub (a Power Delivery controller's or a
// microcontroller's own flash): erase sets 0xFF, programming can only clear bits, and the array
// remembers what each byte was meant to hold since its last erase, so the chip can verify a write
// (and tell bytes as the chip was made from bytes erased or written since).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/dock/TornWrite.h"
#include "sim/dock/ViolationLog.h"

namespace sim {

class ChipFlashArray {
public:
    // `size` bytes, `initial` from address 0 on (the rest erased; bytes beyond `size` dropped).
    ChipFlashArray(size_t size, std::span<const uint8_t> initial);

    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::vector<uint8_t> Contents(uint32_t address, size_t n) const;
    // The range lies inside the array.
    bool Contains(uint64_t address, uint64_t length) const { return address + length <= m_bytes.size(); }

    // The range must lie inside the array.
    void Erase(uint32_t address, uint32_t length);
    // ANDs `data` in at `address` (inside the array); a bit that would have to rise is recorded as
    // ProgramOverUnerased, naming `chip`.
    void Program(uint32_t address, std::span<const uint8_t> data, ViolationLog& violations, const char* chip);
    // Every byte of the range was programmed since its last erase and holds what was written.
    bool HoldsWhatWasWritten(uint32_t address, uint32_t length) const;
    // The range holds one whole piece: every byte as the array was made and never erased or
    // programmed since, or every byte programmed since its last erase and holding what was written.
    // A write cut short, torn by a power loss or laid over part of older contents is not whole.
    bool Whole(uint32_t address, uint32_t length) const;
    // The erase or program begun last goes on until `untilMs` on the platform clock.
    void RunsUntil(uint64_t untilMs) { m_torn.RunsUntil(untilMs); }
    // Power lost: an erase or program still running keeps `donePercent` of its range done and the
    // rest as it was (sim::TornWrite).
    void Tear(uint32_t donePercent) { m_torn.Tear(m_bytes, donePercent); }

private:
    std::vector<uint8_t> m_bytes;
    // What each byte was last programmed with since its erase; kNotWritten when it was not,
    // kAsMade when it was neither erased nor programmed since the array was made.
    static constexpr int16_t kNotWritten = -1;
    static constexpr int16_t kAsMade = -2;
    std::vector<int16_t> m_meant;
    TornWrite m_torn;
};

}  // namespace sim
