#pragma once
// Every call the dock's driver port served, in order: the I/O-control code, the handle, the setup
// packet, the data in both directions and the result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/DevicePort.h"
#include "sim/dock/VirtualHub.h"

namespace sim {

struct RequestLogEntry {
    uint64_t number = 0;   // 1-based, over every I/O control
    uint32_t ioctl = 0;
    platform::DeviceHandle port = platform::kInvalidDevice;
    uint32_t serial = 0;   // the SerialNo a USB request carried
    uint32_t handle = 0;   // the device handle a USB request or ID query named
    int hub = -1;          // the hub it reached; -1 when none
    bool isUsbRequest = false;
    bool viaHid = false;   // carried by the hub's HID interface, not the driver's port
    UsbSetup setup;
    std::vector<uint8_t> dataOut;  // OUT data sent to the hub
    std::vector<uint8_t> dataIn;   // reply bytes returned to the caller
    bool ok = false;
    uint32_t error = 0;     // the last error when !ok
    uint32_t returned = 0;  // output bytes reported
    std::string fault;      // the injected fault that acted on this call; empty when none
};

class RequestLog {
public:
    void Add(RequestLogEntry entry) { m_entries.push_back(std::move(entry)); }
    const std::vector<RequestLogEntry>& Entries() const { return m_entries; }
    // Only the USB requests (KV_IOCTL_USB_REQUEST), in order.
    std::vector<RequestLogEntry> UsbRequests() const;
    void Clear() { m_entries.clear(); }

private:
    std::vector<RequestLogEntry> m_entries;
};

}  // namespace sim
