#pragma once
// The setup packet of one control transfer, as a device of the dock receives it.
#include <cstdint>

namespace sim {

struct UsbSetup {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

}  // namespace sim
