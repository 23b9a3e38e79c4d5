#pragma once
// One scan request: which devices the device agent's scan and the device manager's acquisition
// look for. Callers construct it with the defaults and overwrite single fields.
#include <cstdint>

#include "usb/ComponentType.h"

namespace kvi {

enum : int32_t {
    kFilterHubs = 0,       // the dock's hubs, reached through the class filter driver
    kFilterBillboard = 1,  // the hub maker's Billboard/Power Delivery devices, reached through WinUSB
};

enum : uint32_t {
    kFilterKeepLastDevice = 0x4,  // the scan leaves the last device it prepared current
};

struct DeviceFilter {
    int32_t AccessMode = kFilterHubs;          // other values find nothing
    ComponentType Type = ComponentType::None;  // keep devices carrying this type; None keeps all
    int32_t PairingMode = 2;                   // how USB 2/USB 3 twin hubs are merged (0 to 3)
    bool SkipTargetMatch = false;              // the target dock filter is not applied
    uint32_t Flags = 0;
};

}  // namespace kvi
