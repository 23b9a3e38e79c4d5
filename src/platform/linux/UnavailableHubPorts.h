#pragma once
// The Linux machine has no Windows hub driver and no Windows device tree: no hub opens and no
// device is present. Tests and the Linux program install the virtual dock's ports and tree.
#include "platform/DeviceTree.h"
#include "platform/HubPorts.h"

namespace platform {

class UnavailableHubPorts : public IHubPorts {
public:
    HubHandle Open(const std::string&) override { return kInvalidHub; }
    void Close(HubHandle) override {}
    bool PortCount(HubHandle, uint8_t&) override { return false; }
    bool Connection(HubHandle, uint32_t, PortConnection&) override { return false; }
    bool RequestDescriptor(HubHandle, uint32_t, const UsbSetupPacket&, std::span<uint8_t>,
                           uint32_t& returned) override {
        returned = 0;
        return false;
    }
    bool Connector(HubHandle, uint32_t, PortConnector&) override { return false; }
    bool ConnectionName(HubHandle, uint32_t, std::wstring&) override { return false; }
    bool DriverKeyName(HubHandle, uint32_t, std::wstring&) override { return false; }
};

class UnavailableDeviceTree : public IDeviceTree {
public:
    bool PresentInterfaces(const Guid&, std::vector<DeviceInterface>&) override { return false; }
    bool InterfacesOf(const std::string&, const Guid&, std::vector<std::string>&) override { return false; }
    bool Property(const std::string&, DeviceProperty, std::string&) override { return false; }
    bool Locate(const std::string&, DevNode&) override { return false; }
    bool Parent(DevNode, DevNode&) override { return false; }
    bool InstanceId(DevNode, std::string&) override { return false; }
};

}  // namespace platform
