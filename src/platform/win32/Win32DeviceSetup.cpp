/*
 * Reaches devices through device setup. It checks whether an instance belongs to an interface
 * class, opens the instance's device registry key and reads, writes or deletes DWORD values there,
 * and enables or disables the device. Each call builds its own DeviceInfoSet, which is freed on
 * return. Failures record the platform error, and LastError reports the calling thread's most
 * recent one.
 */
#include "platform/win32/Win32DeviceSetup.h"

#include <windows.h>
#include <setupapi.h>

#include "platform/win32/DeviceFile.h"
#include "platform/win32/DeviceInfoSet.h"

namespace platform {
namespace {

using win32::DeviceInfoSet;

// A DeviceKey holds the HKEY itself, cast back here.
HKEY Key(DeviceKey key) { return reinterpret_cast<HKEY>(key); }

// Registry functions return their error code instead of setting the thread's error, so the code is
// recorded directly.
bool Registry(LONG rc) {
    if (rc == ERROR_SUCCESS) return true;
    win32::RecordError(static_cast<uint32_t>(rc));
    return false;
}

}  // namespace

bool Win32DeviceSetup::Known(const Guid& interfaceClass, const std::string& instanceId) {
    // Without DIGCF_PRESENT, devices of the class are listed whether or not they are present.
    DeviceInfoSet set = DeviceInfoSet::OfClass(interfaceClass, DIGCF_DEVICEINTERFACE);
    SP_DEVINFO_DATA device;
    return set.OpenDevice(instanceId, device);
}

DeviceKey Win32DeviceSetup::OpenDeviceKey(const std::string& instanceId) {
    // An empty set is enough, because OpenDevice adds the one instance to it.
    DeviceInfoSet set = DeviceInfoSet::Empty();
    SP_DEVINFO_DATA device;
    if (!set.OpenDevice(instanceId, device)) return kNoDeviceKey;
    HKEY key = SetupDiOpenDevRegKey(set.Get(), &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_ALL_ACCESS);
    // SetupDiOpenDevRegKey reports failure as INVALID_HANDLE_VALUE, not as null.
    if (key == INVALID_HANDLE_VALUE) {
        win32::RecordLastError();
        return kNoDeviceKey;
    }
    return reinterpret_cast<DeviceKey>(key);
}

void Win32DeviceSetup::CloseKey(DeviceKey key) {
    if (key != kNoDeviceKey) RegCloseKey(Key(key));
}

bool Win32DeviceSetup::QueryDword(DeviceKey key, const std::string& name, uint32_t& value) {
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    if (!Registry(RegQueryValueExA(Key(key), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size))) {
        return false;
    }
    // A value of another type or size, such as a string, fails here without recording an error, so
    // LastError still shows an earlier failure. A value longer than four bytes already fails in
    // the query with ERROR_MORE_DATA, which is recorded.
    if (type != REG_DWORD || size != sizeof data) return false;
    value = data;
    return true;
}

bool Win32DeviceSetup::SetDword(DeviceKey key, const std::string& name, uint32_t value) {
    const DWORD data = value;
    return Registry(
        RegSetValueExA(Key(key), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data));
}

bool Win32DeviceSetup::DeleteValue(DeviceKey key, const std::string& name) {
    return Registry(RegDeleteValueA(Key(key), name.c_str()));
}

StateChange Win32DeviceSetup::ChangeState(const std::string& instanceId, bool enable) {
    DeviceInfoSet set = DeviceInfoSet::Empty();
    SP_DEVINFO_DATA device;
    // A device that cannot be opened also reports ParametersFailed, so the result alone does not
    // tell it apart from a failure to set the parameters.
    if (!set.OpenDevice(instanceId, device)) return StateChange::ParametersFailed;
    SP_PROPCHANGE_PARAMS change{};
    change.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    change.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    change.StateChange = enable ? DICS_ENABLE : DICS_DISABLE;
    // A configuration-specific scope with hardware profile 0 applies the change to the current
    // profile.
    change.Scope = DICS_FLAG_CONFIGSPECIFIC;
    change.HwProfile = 0;
    // The size given is that of the whole SP_PROPCHANGE_PARAMS, which begins with the header
    // passed.
    if (!SetupDiSetClassInstallParamsA(set.Get(), &device, &change.ClassInstallHeader, sizeof change)) {
        win32::RecordLastError();
        return StateChange::ParametersFailed;
    }
    if (!SetupDiChangeState(set.Get(), &device)) {
        win32::RecordLastError();
        return StateChange::ChangeFailed;
    }
    return StateChange::Done;
}

uint32_t Win32DeviceSetup::LastError() { return win32::LastRecordedError(); }

}  // namespace platform
