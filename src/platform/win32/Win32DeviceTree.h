#pragma once
#include "platform/DeviceTree.h"

namespace platform {

// Device setup's interface lists and properties, and the configuration manager's device nodes.
class Win32DeviceTree : public IDeviceTree {
public:
    bool PresentInterfaces(const Guid& interfaceClass, std::vector<DeviceInterface>& out) override;
    bool InterfacesOf(const std::string& instanceId, const Guid& interfaceClass,
                      std::vector<std::string>& paths) override;
    bool Property(const std::string& instanceId, DeviceProperty which, std::string& out) override;
    bool Locate(const std::string& instanceId, DevNode& node) override;
    bool Parent(DevNode node, DevNode& parent) override;
    bool InstanceId(DevNode node, std::string& out) override;
};

}  // namespace platform
