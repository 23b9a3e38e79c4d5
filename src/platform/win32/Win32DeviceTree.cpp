/*
 * Answers device questions through device setup and the configuration manager: which interfaces of
 * a class are present, which interface paths belong to one instance ID, and a registry property of
 * a device. Each interface query builds a fresh DeviceInfoSet of present interfaces and lists it
 * with Interfaces. Property instead opens one device by its ID into an empty set. The DevNode
 * methods need no set: Locate turns an ID into a node, Parent climbs one level, and InstanceId
 * turns a node back into an ID.
 */
#include "platform/win32/Win32DeviceTree.h"

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

#include <vector>

#include "platform/win32/DeviceInfoSet.h"

namespace platform {
namespace {

using win32::DeviceInfoSet;

// Device instance IDs are at most this long with their zero.
constexpr DWORD kInstanceIdBytes = 260;

std::string InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& item, SP_DEVINFO_DATA& device) {
    DWORD needed = 0;
    // This first call passes no buffer only to learn the size needed, so its failure is expected.
    SetupDiGetDeviceInterfaceDetailA(set, &item, nullptr, 0, &needed, nullptr);
    // Fewer bytes than the fixed header means the size query gave nothing usable, so the path
    // stays empty.
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return {};
    std::vector<char> buffer(needed, '\0');
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    // This call also fills `device`, which Interfaces then checks to see whether a device backs
    // the interface.
    if (!SetupDiGetDeviceInterfaceDetailA(set, &item, detail, needed, nullptr, &device)) return {};
    return detail->DevicePath;
}

std::string InstanceIdOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    char id[kInstanceIdBytes] = {};
    if (!SetupDiGetDeviceInstanceIdA(set, &device, id, sizeof id, nullptr)) return {};
    return id;
}

// Every interface of `interfaceClass` in the set, with its device's instance ID.
std::vector<DeviceInterface> Interfaces(const DeviceInfoSet& set, const Guid& interfaceClass) {
    std::vector<DeviceInterface> found;
    const GUID g = win32::ToGuid(interfaceClass);
    // Indexes run from zero until the first index the enumeration rejects; the loop has no other
    // stop.
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA item{};
        item.cbSize = sizeof item;
        if (!SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &g, index, &item)) break;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        DeviceInterface entry;
        entry.path = InterfacePath(set.Get(), item, device);
        // DevInst stays zero when the detail call failed, so the entry keeps an empty instance ID
        // and path yet is still listed.
        if (device.DevInst != 0) entry.instanceId = InstanceIdOf(set.Get(), device);
        found.push_back(std::move(entry));
    }
    return found;
}

DWORD PropertyCode(DeviceProperty which) {
    switch (which) {
        case DeviceProperty::DriverKey: return SPDRP_DRIVER;
        case DeviceProperty::LocationPaths: return SPDRP_LOCATION_PATHS;
        case DeviceProperty::HardwareId: return SPDRP_HARDWAREID;
        case DeviceProperty::Service: return SPDRP_SERVICE;
    }
    // Reached only for a value outside the four cases, which falls back to the driver key.
    return SPDRP_DRIVER;
}

}  // namespace

bool Win32DeviceTree::PresentInterfaces(const Guid& interfaceClass, std::vector<DeviceInterface>& out) {
    DeviceInfoSet set = DeviceInfoSet::OfClass(interfaceClass, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (!set.Valid()) return false;
    out = Interfaces(set, interfaceClass);
    return true;
}

bool Win32DeviceTree::InterfacesOf(const std::string& instanceId, const Guid& interfaceClass,
                                   std::vector<std::string>& paths) {
    DeviceInfoSet set = DeviceInfoSet::OfClass(interfaceClass, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (!set.Valid()) return false;
    paths.clear();
    bool known = false;
    for (const DeviceInterface& item : Interfaces(set, interfaceClass)) {
        // Instance IDs are compared ignoring case.
        if (lstrcmpiA(item.instanceId.c_str(), instanceId.c_str()) != 0) continue;
        known = true;
        if (!item.path.empty()) paths.push_back(item.path);
    }
    // True when the ID matched any interface, even if none had a readable path and `paths` stays
    // empty.
    return known;
}

bool Win32DeviceTree::Property(const std::string& instanceId, DeviceProperty which, std::string& out) {
    DeviceInfoSet set = DeviceInfoSet::Empty();
    SP_DEVINFO_DATA device;
    if (!set.OpenDevice(instanceId, device)) return false;
    DWORD needed = 0;
    const DWORD code = PropertyCode(which);
    SetupDiGetDeviceRegistryPropertyA(set.Get(), &device, code, nullptr, nullptr, 0, &needed);
    // A zero size from the sizing call means the device has no such property.
    if (needed == 0) return false;
    std::vector<BYTE> value(needed + 2, 0);
    if (!SetupDiGetDeviceRegistryPropertyA(set.Get(), &device, code, nullptr, value.data(), needed, nullptr)) {
        return false;
    }
    // A text or the first of a list of texts; the two zeros added above end either.
    out = reinterpret_cast<const char*>(value.data());
    return true;
}

bool Win32DeviceTree::Locate(const std::string& instanceId, DevNode& node) {
    DEVINST found = 0;
    // The function's declaration takes a writable text, hence the cast; the ID is only passed in.
    if (CM_Locate_DevNodeA(&found, const_cast<char*>(instanceId.c_str()), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) {
        return false;
    }
    node = found;
    return true;
}

bool Win32DeviceTree::Parent(DevNode node, DevNode& parent) {
    DEVINST found = 0;
    // Fails for a node with no parent, such as the root, and then leaves `parent` unchanged.
    if (CM_Get_Parent(&found, node, 0) != CR_SUCCESS) return false;
    parent = found;
    return true;
}

bool Win32DeviceTree::InstanceId(DevNode node, std::string& out) {
    char id[kInstanceIdBytes] = {};
    if (CM_Get_Device_IDA(node, id, sizeof id, 0) != CR_SUCCESS) return false;
    out = id;
    return true;
}

}  // namespace platform
