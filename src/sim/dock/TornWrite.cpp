/*
 * Keeps the old bytes of a range an erase or program is about to change. If the power goes before
 * the deadline on the platform clock, it puts back the part the operation had not reached. Begin
 * must come before RunsUntil, because Begin resets the deadline to 0.
 */
#include "sim/dock/TornWrite.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/Host.h"

namespace sim {

void TornWrite::Begin(const std::vector<uint8_t>& bytes, uint32_t address, size_t length) {
    // An address past the end of the array gives an empty copy, so Running stays false.
    m_address = std::min<uint32_t>(address, static_cast<uint32_t>(bytes.size()));
    const size_t n = std::min(length, bytes.size() - m_address);
    m_before.assign(bytes.begin() + m_address, bytes.begin() + m_address + static_cast<std::ptrdiff_t>(n));
    m_untilMs = 0;
}

bool TornWrite::Running() const { return !m_before.empty() && platform::Clock().TickMs() < m_untilMs; }

size_t TornWrite::Tear(std::vector<uint8_t>& bytes, uint32_t donePercent) {
    if (!Running()) {
        m_before.clear();
        return 0;
    }
    // Example: 256 saved bytes with donePercent 40 give done 102, and 154 bytes from offset 102 on
    // are restored.
    const size_t done = m_before.size() * std::min<uint32_t>(donePercent, 100) / 100;
    const size_t back = m_before.size() - done;
    std::copy(m_before.begin() + static_cast<std::ptrdiff_t>(done), m_before.end(),
              bytes.begin() + m_address + static_cast<std::ptrdiff_t>(done));
    m_before.clear();
    return back;
}

}  // namespace sim
