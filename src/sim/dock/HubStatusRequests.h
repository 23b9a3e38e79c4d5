#pragma once
// The hub's status requests (bRequest 0xB0): a busy byte, a downstream-port power byte and an
// update-result byte that the host sets (wValue low byte 1, 2, 3; the value in wValue's high byte)
// and reads back (IN, wValue 0 the busy byte, 2 the power byte). A plain store; the picks are
// listed in DockModelSettings.h.
#include <cstdint>

namespace sim {

class HubStatusRequests {
public:
    static constexpr uint8_t kRequest = 0xB0;

    // False: a form the hub does not know.
    bool Request(bool in, uint16_t value, uint16_t index, uint16_t length, uint8_t* data);

    uint8_t Busy() const { return m_busy; }
    uint8_t PortPower() const { return m_portPower; }
    uint8_t UpdateResult() const { return m_updateResult; }

private:
    uint8_t m_busy = 0;
    uint8_t m_portPower = 0;
    uint8_t m_updateResult = 0;
};

}  // namespace sim
