#pragma once
// What an erase or program that is still running leaves when the power goes: the flash cells of
// the range that the chip had reached hold the new state, the rest still hold what they held
// before. A chip starts one when it begins an operation (keeping the range's old bytes) and tears
// it on a power loss while the operation's busy time has not run out.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class TornWrite {
public:
    // Before an operation changes `bytes` in [address, address + length): keeps what it holds.
    void Begin(const std::vector<uint8_t>& bytes, uint32_t address, size_t length);
    // The operation begun last runs until `untilMs` on the platform clock.
    void RunsUntil(uint64_t untilMs) { m_untilMs = untilMs; }
    // Power lost now: when the operation still runs, the range from `donePercent` of its length on
    // returns to what it held before. Returns the bytes put back (0 when nothing ran).
    size_t Tear(std::vector<uint8_t>& bytes, uint32_t donePercent);
    bool Running() const;

private:
    uint32_t m_address = 0;
    std::vector<uint8_t> m_before;
    uint64_t m_untilMs = 0;
};

}  // namespace sim
