/*
 * Wraps device setup's information sets. When a set cannot be made, both factories record the
 * platform error and still return an object whose Valid is false. The destructor frees only valid
 * sets.
 */
#include "platform/win32/DeviceInfoSet.h"

#include "platform/win32/DeviceFile.h"

namespace platform::win32 {

DeviceInfoSet DeviceInfoSet::OfClass(const Guid& interfaceClass, DWORD flags) {
    const GUID g = ToGuid(interfaceClass);
    HDEVINFO set = SetupDiGetClassDevsA(&g, nullptr, nullptr, flags);
    if (set == INVALID_HANDLE_VALUE) RecordLastError();
    return DeviceInfoSet(set);
}

DeviceInfoSet DeviceInfoSet::Empty() {
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE) RecordLastError();
    return DeviceInfoSet(set);
}

DeviceInfoSet::~DeviceInfoSet() {
    if (Valid()) SetupDiDestroyDeviceInfoList(m_set);
}

bool DeviceInfoSet::OpenDevice(const std::string& instanceId, SP_DEVINFO_DATA& device) const {
    // The record is reset and its cbSize set before anything else, so an invalid set leaves a
    // zeroed record with a correct size.
    device = {};
    device.cbSize = sizeof device;
    if (!Valid()) return false;
    return SetupDiOpenDeviceInfoA(m_set, instanceId.c_str(), nullptr, 0, &device) ? true : RecordLastError();
}

}  // namespace platform::win32
