#pragma once
// The USB hub driver's port queries on an opened hub interface: the hub's port count, what is
// connected to one port, descriptor requests that the hub driver sends to the device on a port,
// the port's connector properties (user-connectable, companion port), and the names of the device
// on a port (its driver key, the symbolic link of a hub on it).
//
// Everything a port reports comes from a device: the caller bounds what it reads by what
// arrived (`returned`, the length of a name), never by what a descriptor claims.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

using HubHandle = intptr_t;
constexpr HubHandle kInvalidHub = -1;

// The setup packet of a descriptor request. The hub driver issues GET_DESCRIPTOR for
// value (descriptor type << 8 | index), index (language ID) and length whatever requestType and
// request hold.
struct UsbSetupPacket {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

// Connection states of a port.
enum : uint32_t {
    kNoDeviceConnected = 0,
    kDeviceConnected = 1,
    kDeviceFailedEnumeration = 2,
    kDeviceGeneralFailure = 3,
};

// Bus speeds of a connected device.
enum : uint8_t { kSpeedLow = 0, kSpeedFull = 1, kSpeedHigh = 2, kSpeedSuper = 3 };

constexpr std::size_t kPortDeviceDescriptorSize = 18;

// What a port reports of its device (connection information, with the speed of its extended
// form).
struct PortConnection {
    uint32_t port = 0;
    uint8_t deviceDescriptor[kPortDeviceDescriptorSize] = {};
    uint8_t currentConfiguration = 0;
    uint8_t speed = kSpeedLow;
    bool deviceIsHub = false;
    uint16_t deviceAddress = 0;
    uint32_t openPipes = 0;
    uint32_t status = kNoDeviceConnected;
};

// Port property bits of the connector properties.
enum : uint32_t {
    kPortUserConnectable = 0x1,
    kPortDebugCapable = 0x2,
};

// The connector properties of a port.
struct PortConnector {
    uint32_t port = 0;
    uint32_t properties = 0;
    uint16_t companionIndex = 0;
    // The companion port on the companion hub; 0 when the port has no companion.
    uint16_t companionPort = 0;
    // The companion hub's symbolic link name (without the "\\.\" or "\\?\" prefix).
    std::wstring companionHub;
};

class IHubPorts {
public:
    virtual ~IHubPorts() = default;
    // Opens a hub by its interface path or "\\.\" symbolic link (read and write, shared read and
    // write, existing only); kInvalidHub when it cannot be opened.
    virtual HubHandle Open(const std::string& path) = 0;
    virtual void Close(HubHandle hub) = 0;
    // The number of downstream ports of the hub.
    virtual bool PortCount(HubHandle hub, uint8_t& count) = 0;
    // What is connected to `port` (1-based). False when the query fails (no such port).
    virtual bool Connection(HubHandle hub, uint32_t port, PortConnection& out) = 0;
    // Sends `setup` to the device on `port`; its reply goes to `data` (setup.length bytes are
    // asked for; `data` holds at least that many). `returned` is the number of data bytes that
    // arrived. False when the request failed (nothing connected, the device stalled).
    virtual bool RequestDescriptor(HubHandle hub, uint32_t port, const UsbSetupPacket& setup,
                                   std::span<uint8_t> data, uint32_t& returned) = 0;
    virtual bool Connector(HubHandle hub, uint32_t port, PortConnector& out) = 0;
    // The symbolic link name of the hub connected to `port` (without prefix). False when nothing
    // or no hub is connected.
    virtual bool ConnectionName(HubHandle hub, uint32_t port, std::wstring& out) = 0;
    // The driver key of the device on `port`. False when nothing is connected.
    virtual bool DriverKeyName(HubHandle hub, uint32_t port, std::wstring& out) = 0;
};

}  // namespace platform
