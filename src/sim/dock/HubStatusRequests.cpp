/*
 * Decodes one status request and stores its result. The index must be 0; wValue's low byte picks
 * the function and its high byte carries the value. An IN request reads one stored byte, and an
 * OUT request with no data writes one.
 */
#include "sim/dock/HubStatusRequests.h"

namespace sim {
namespace {

constexpr uint8_t kBusy = 1;
constexpr uint8_t kPortPower = 2;
constexpr uint8_t kUpdateResult = 3;

}  // namespace

bool HubStatusRequests::Request(bool in, uint16_t value, uint16_t index, uint16_t length, uint8_t* data) {
    if (index != 0) return false;
    const uint8_t function = static_cast<uint8_t>(value & 0xFF);
    const uint8_t field = static_cast<uint8_t>(value >> 8);
    if (in) {
        // A read must ask for exactly one byte with a zero high byte; function 0, not kBusy (1),
        // reads the busy byte, and nothing reads the update result back.
        if (length != 1 || field != 0) return false;
        if (function == 0) data[0] = m_busy;
        else if (function == kPortPower) data[0] = m_portPower;
        else return false;
        return true;
    }
    if (length != 0) return false;
    switch (function) {
        case kBusy: m_busy = field; return true;
        case kPortPower: m_portPower = field; return true;
        case kUpdateResult: m_updateResult = field; return true;
        default: return false;
    }
}

}  // namespace sim
