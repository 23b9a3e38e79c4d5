/*
 * Declares the IHubPorts implementation over the hub driver; each query takes a handle from Open,
 * which is released with Close when done.
 */
#pragma once
#include "platform/HubPorts.h"

namespace platform {

// The USB hub driver's I/O controls on an opened hub.
class Win32HubPorts : public IHubPorts {
public:
    HubHandle Open(const std::string& path) override;
    void Close(HubHandle hub) override;
    bool PortCount(HubHandle hub, uint8_t& count) override;
    bool Connection(HubHandle hub, uint32_t port, PortConnection& out) override;
    bool RequestDescriptor(HubHandle hub, uint32_t port, const UsbSetupPacket& setup, std::span<uint8_t> data,
                           uint32_t& returned) override;
    bool Connector(HubHandle hub, uint32_t port, PortConnector& out) override;
    bool ConnectionName(HubHandle hub, uint32_t port, std::wstring& out) override;
    bool DriverKeyName(HubHandle hub, uint32_t port, std::wstring& out) override;
};

}  // namespace platform
