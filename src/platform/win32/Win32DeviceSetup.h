#pragma once
#include "platform/DeviceSetup.h"

namespace platform {

// Device setup on one device by instance ID: its hardware key and its enabled state.
class Win32DeviceSetup : public IDeviceSetup {
public:
    bool Known(const Guid& interfaceClass, const std::string& instanceId) override;
    DeviceKey OpenDeviceKey(const std::string& instanceId) override;
    void CloseKey(DeviceKey key) override;
    bool QueryDword(DeviceKey key, const std::string& name, uint32_t& value) override;
    bool SetDword(DeviceKey key, const std::string& name, uint32_t value) override;
    bool DeleteValue(DeviceKey key, const std::string& name) override;
    StateChange ChangeState(const std::string& instanceId, bool enable) override;
    uint32_t LastError() override;
};

}  // namespace platform
