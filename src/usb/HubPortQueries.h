#pragma once
// Queries of a device through the hub port it hangs on: string descriptors (the hub maker's
// vendor strings and plain texts), the BOS and configuration descriptors with what they carry,
// the port's companion path and user-connectable bit, the driver key of the device on a port,
// and the connection information of a hub's ports.
//
// Every reply is bounded by what arrived: a descriptor's own length fields are believed only as
// far as the bytes that came back, and a name goes into a fixed buffer only when it fits.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/HubPorts.h"
#include "usb/HubStrings.h"
#include "usb/UsbDevInfo.h"

namespace kvi {

// A hub opened by its interface path (or "\\.\" link), closed when the object goes.
class ScopedHub {
public:
    explicit ScopedHub(const std::string& path);
    ~ScopedHub();
    ScopedHub(const ScopedHub&) = delete;
    ScopedHub& operator=(const ScopedHub&) = delete;

    bool IsOpen() const { return m_handle != platform::kInvalidHub; }
    platform::HubHandle Handle() const { return m_handle; }

private:
    platform::HubHandle m_handle;
};

constexpr uint8_t kDeviceDescriptorType = 1;
constexpr uint8_t kConfigurationDescriptorType = 2;
// Bytes of the platform's descriptor request before its data (port, setup packet).
constexpr uint32_t kDescriptorRequestHeader = 12;
// What the hub port queries wait after each vendor string request.
constexpr uint32_t kKvStringWaitMs = 5;
constexpr std::size_t kStringTextSize = 255;
constexpr int kPortConnectionRecords = 8;

// The setup packet of a GET_DESCRIPTOR for `type`/`index` and `length` bytes; `standard` fills
// bmRequestType 0x80 and bRequest 6, otherwise both stay 0 (the hub driver ignores them).
platform::UsbSetupPacket DescriptorSetup(uint8_t type, uint8_t index, uint16_t length, bool standard);

// Sends one descriptor request to the device on `port`. On success `reply` holds exactly the
// bytes that arrived (never more than asked for).
bool RequestPortDescriptor(platform::HubHandle hub, uint32_t port, const platform::UsbSetupPacket& setup,
                           std::vector<uint8_t>& reply);

// The device descriptor of the device on `port` (bmRequestType 0x80, bRequest 6, 18 bytes):
// true when all 18 bytes arrived.
bool ReadPortDeviceDescriptor(platform::HubHandle hub, uint32_t port, std::array<uint8_t, 18>& out);

// wLength of a vendor string request: 16 for the indexes 0x45, 0x47 and 0x4E, 64 for the others.
uint16_t KvStringRequestLength(uint8_t index);

// Sends one vendor string request and waits 5 ms. False, logged, when the request failed or at
// most one byte arrived; a reply that is no string descriptor is logged and kept in `reply`, so
// the decoder can judge it.
bool FetchKvString(platform::HubHandle hub, uint32_t port, uint8_t index, uint16_t length,
                   std::vector<uint8_t>& reply);
// The string reader's fetch for the device on `port`.
HubStringFetch KvStringFetch(platform::HubHandle hub, uint32_t port);

// One vendor string into the 64-byte `buffer`, one byte per character. False when the request
// failed, the reply is no string, or it holds no characters (the buffer is then cleared) or is
// malformed.
bool GetKVStringDescriptor(platform::HubHandle hub, uint32_t port, uint8_t index,
                           std::span<char, kHubStringSize> buffer);

// String `index` as ANSI text in the 255-byte `buffer` (with its terminating 0). Any failure:
// false with the buffer untouched.
bool GetStringDescriptorText(platform::HubHandle hub, uint32_t port, uint8_t index,
                             std::span<char, kStringTextSize> buffer);

// The whole BOS descriptor of the device on `port`: a 5-byte probe, then wTotalLength bytes,
// which must all arrive and repeat the same total. Nothing when the total is 4 or less or any
// step fails.
std::optional<std::vector<uint8_t>> GetBosDescriptor(platform::HubHandle hub, uint32_t port);
// The whole configuration descriptor, the same way with a 9-byte probe and a total above 8.
std::optional<std::vector<uint8_t>> GetConfigDescriptor(platform::HubHandle hub, uint32_t port);

// Clears `out` and copies the container ID of the device's BOS descriptor into it. False when
// the device has no BOS descriptor, no container ID or a malformed one.
bool GetContainerIdFromBos(uint32_t port, platform::HubHandle hub, std::span<uint8_t, kContainerIdSize> out);

// class | subclass << 8 | protocol << 16 of the device's first interface with a class (of the
// last interface when all have class 0); 0 on failure.
uint32_t GetFirstInterfaceClass(platform::HubHandle hub, uint32_t port);

// The port's user-connectable bit; false also when the connector properties cannot be read (then
// `out` is untouched). When the port has a companion port, `out` receives "\\?\" and the
// lower-cased link name of the hub on the companion port, when that can be read and fits.
bool GetPortCompanionPath(platform::HubHandle hub, uint32_t port, std::span<char, kDevicePathSize> out);

// The driver key of the device on `port`; nothing when none can be read.
std::optional<std::string> GetPortDriverKeyName(platform::HubHandle hub, uint32_t port);

// The connection information of the ports of the hub at `path` that answer, in port order, at
// most 8; returns how many were filled (0 when the hub cannot be opened).
int GetHubPortConnections(const std::string& path,
                          std::span<platform::PortConnection, kPortConnectionRecords> records);

// The first port of the hub whose device is a Billboard device (class 0x11, subclass 0,
// protocol 0) with a BOS descriptor.
bool FindBillboardPort(platform::HubHandle hub, uint32_t& port);
// The same on the present hub whose instance ID equals `hubInstanceId`, ignoring case.
bool FindBillboardPortOfHub(uint32_t& port, const std::string& hubInstanceId);

}  // namespace kvi
