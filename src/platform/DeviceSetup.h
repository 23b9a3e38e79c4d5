#pragma once
// Device setup as the system uses it on a device it knows by instance ID: the device's hardware
// key (one DWORD value at a time) and disabling or enabling the device. The devices of an
// interface class are reached whether present or not, so a disabled device can be enabled again.
#include <cstdint>
#include <string>

#include "platform/Guid.h"

namespace platform {

using DeviceKey = intptr_t;
constexpr DeviceKey kNoDeviceKey = 0;

enum class StateChange {
    Done,
    ParametersFailed,  // the property-change parameters could not be set
    ChangeFailed,      // the device refused the change
};

class IDeviceSetup {
public:
    virtual ~IDeviceSetup() = default;
    // True when a device of `interfaceClass` (present or not) has the instance ID; false with
    // LastError otherwise.
    virtual bool Known(const Guid& interfaceClass, const std::string& instanceId) = 0;
    // Opens the device's hardware key for reading and writing; kNoDeviceKey with LastError when
    // it cannot.
    virtual DeviceKey OpenDeviceKey(const std::string& instanceId) = 0;
    virtual void CloseKey(DeviceKey key) = 0;
    // A DWORD value of the key; false when it is absent (or no DWORD).
    virtual bool QueryDword(DeviceKey key, const std::string& name, uint32_t& value) = 0;
    virtual bool SetDword(DeviceKey key, const std::string& name, uint32_t value) = 0;
    virtual bool DeleteValue(DeviceKey key, const std::string& name) = 0;
    // Disables or enables the device (in its current configuration).
    virtual StateChange ChangeState(const std::string& instanceId, bool enable) = 0;
    // The platform's error code of the last failed call.
    virtual uint32_t LastError() = 0;
};

}  // namespace platform
