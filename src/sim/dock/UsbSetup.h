#pragma once
// The setup packet of one control transfer, as a device of the dock receives it.
#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

struct UsbSetup {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

// "C0 AD wValue 0003 wIndex 0023 wLength 4": a request as the violation log shows it.
inline std::string Describe(const UsbSetup& s) {
    char text[64];
    std::snprintf(text, sizeof text, "%02X %02X wValue %04X wIndex %04X wLength %u", s.requestType, s.request,
                  s.value, s.index, s.length);
    return text;
}

}  // namespace sim
