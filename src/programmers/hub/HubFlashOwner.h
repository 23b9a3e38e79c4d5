#pragma once
// What the hub flash programmer needs to know of the hub it serves: the USB speed of the side it
// talks to and the chip profile's transfer limits and identity. Whoever creates the programmer
// fills it from the device's record and chip profile.
#include <cstdint>

namespace kvi {

struct HubFlashOwner {
    uint16_t bcdUsb = 0;             // the device descriptor's bcdUSB
    int32_t series = 7;              // chip series of the profile (7: unknown)
    int32_t revision = 0x7FFFFFFF;   // two decimal digits of the static string
    bool maskRom = false;            // the hub runs its mask-ROM code
    uint32_t readChunkLimit = 0;     // largest flash read per request at USB 3 speed
    uint32_t writeChunkLimit = 0;    // largest flash write per request at USB 3 speed
    int32_t staticVersion = 0;       // the version value the static string starts with; 0 when none
};

}  // namespace kvi
