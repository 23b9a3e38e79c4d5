#pragma once
// A device information set of device setup, closed with its owner, and the device of one instance
// ID in it.
#include <windows.h>
#include <setupapi.h>

#include <string>

#include "platform/win32/GuidLayout.h"

namespace platform::win32 {

class DeviceInfoSet {
public:
    // The devices of an interface class with setup's DIGCF_ flags.
    static DeviceInfoSet OfClass(const Guid& interfaceClass, DWORD flags);
    // An empty set, to which OpenDevice adds one device.
    static DeviceInfoSet Empty();

    DeviceInfoSet(DeviceInfoSet&& other) noexcept : m_set(other.m_set) { other.m_set = INVALID_HANDLE_VALUE; }
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
    ~DeviceInfoSet();

    bool Valid() const { return m_set != INVALID_HANDLE_VALUE; }
    HDEVINFO Get() const { return m_set; }
    // Finds (or adds) the device `instanceId` in the set.
    bool OpenDevice(const std::string& instanceId, SP_DEVINFO_DATA& device) const;

private:
    explicit DeviceInfoSet(HDEVINFO set) : m_set(set) {}
    HDEVINFO m_set;
};

}  // namespace platform::win32
