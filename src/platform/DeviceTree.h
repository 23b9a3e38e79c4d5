#pragma once
// The platform's device tree as the system walks it: the device interfaces of a class among the
// present devices, a device's text properties, and configuration-manager navigation from a
// device node to its parent.
//
// Texts come as the platform holds them, of any length: the caller checks that what it keeps
// fits its fixed buffers.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Guid.h"

namespace platform {

// GUID_DEVINTERFACE_USB_HUB {F18A0E88-C30C-11D0-8815-00A0C906BED8}.
constexpr Guid kUsbHubInterface{0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};
// GUID_DEVINTERFACE_USB_DEVICE {A5DCBF10-6530-11D2-901F-00C04FB951ED}.
constexpr Guid kUsbDeviceInterface{0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

inline bool SameGuid(const Guid& a, const Guid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.data4[i] != b.data4[i]) return false;
    }
    return true;
}

// The interface class of the hub maker's Power Delivery/Billboard function while it is bound to
// the WinUSB function driver {6F0C2E91-7A44-4D3B-B815-2C9E70D41A63}.
constexpr Guid kKvWinUsbInterface{0x6F0C2E91, 0x7A44, 0x4D3B, {0xB8, 0x15, 0x2C, 0x9E, 0x70, 0xD4, 0x1A, 0x63}};

// A configuration-manager device node.
using DevNode = uint32_t;

// One device interface of an enumeration.
struct DeviceInterface {
    std::string path;        // the interface path; empty when its detail could not be read
    std::string instanceId;  // the device's instance ID; empty when it could not be read
};

enum class DeviceProperty {
    DriverKey,      // the driver key ("{class GUID}\nnnn")
    LocationPaths,  // the first of the device's location paths
    HardwareId,     // the first of the device's hardware IDs
    Service,        // the name of the service (driver) the device is bound to
};

class IDeviceTree {
public:
    virtual ~IDeviceTree() = default;
    // The interfaces of `interfaceClass` of the present devices, in the platform's order. False
    // when no device set can be made.
    virtual bool PresentInterfaces(const Guid& interfaceClass, std::vector<DeviceInterface>& out) = 0;
    // The interface paths of `interfaceClass` that the device `instanceId` exposes. False when the
    // device is unknown.
    virtual bool InterfacesOf(const std::string& instanceId, const Guid& interfaceClass,
                              std::vector<std::string>& paths) = 0;
    // A text property of the device `instanceId`. False when the device or the property is unknown.
    virtual bool Property(const std::string& instanceId, DeviceProperty which, std::string& out) = 0;
    // The node of a present device by its instance ID.
    virtual bool Locate(const std::string& instanceId, DevNode& node) = 0;
    virtual bool Parent(DevNode node, DevNode& parent) = 0;
    // The instance ID of a node.
    virtual bool InstanceId(DevNode node, std::string& out) = 0;
};

}  // namespace platform
