/*
 * Reads a device through the port it hangs on at its parent hub. OpenParentPort is the first step
 * of every read: it finds the parent in the device tree, opens the parent's first hub interface,
 * takes the port from the deepest byte of the device's location code and reads that port's
 * connection. A dock hub then gets its vendor strings and companion key, its container ID, and its
 * device descriptor with the texts it names. A Billboard device skips the strings.
 * ReadsKvHubIdentity reads only the identity string. The opened hub in ParentPort serves every
 * later request of the same read.
 */
#include "usb/ParentHubRead.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/Log.h"
#include "platform/DeviceTree.h"
#include "platform/Host.h"
#include "usb/DescriptorWalk.h"
#include "usb/FixedText.h"
#include "usb/HubPortQueries.h"
#include "usb/HubStrings.h"
#include "usb/LocationCode.h"

namespace kvi {
namespace {

// A parent whose interface path plus kDetailOverhead exceeds this size is refused before it is
// opened.
constexpr std::size_t kLargestHubDetail = 1024;
constexpr std::size_t kDetailOverhead = 5;  // the detail's size field and the path's terminating zero

// The device's parent hub, opened, and the port the device hangs on.
struct ParentPort {
    std::string parentId;
    // This is optional so that the hub is constructed only once its interface path is known.
    std::optional<ScopedHub> hub;
    uint32_t port = 0;
    platform::PortConnection connection;
};

bool ParentOf(const UsbDevInfo& record, std::string& parentId) {
    platform::IDeviceTree& tree = platform::DeviceTree();
    platform::DevNode node = 0;
    platform::DevNode parent = 0;
    // The device is located by its instance ID, then its parent node, then the parent's instance
    // ID, and any failed step ends the chain with false.
    return tree.Locate(std::string(FixedText(record.InstanceId)), node) && tree.Parent(node, parent) &&
           tree.InstanceId(parent, parentId);
}

// Opens the parent hub and reads the connection of the device's port; false when any step fails,
// nothing is connected or, for a hub, the port reports no hub.
bool OpenParentPort(const UsbDevInfo& record, bool isHub, ParentPort& out) {
    std::vector<std::string> paths;
    // Only the first hub interface the parent lists is used.
    if (!ParentOf(record, out.parentId) ||
        !platform::DeviceTree().InterfacesOf(out.parentId, platform::kUsbHubInterface, paths) || paths.empty() ||
        paths.front().size() + kDetailOverhead > kLargestHubDetail)
        return false;
    out.hub.emplace(paths.front());
    if (!out.hub->IsOpen()) return false;
    // For example, location 0x0103020000000000 gives port 2.
    out.port = DeepestPort(record.LocationCode);
    if (!platform::HubPorts().Connection(out.hub->Handle(), out.port, out.connection) ||
        out.connection.status == platform::kNoDeviceConnected)
        return false;
    // A non-hub read accepts any connected device on the port.
    return !isHub || out.connection.deviceIsHub;
}

uint16_t BcdUsbOf(const platform::PortConnection& connection) {
    // bcdUSB sits at bytes 2 and 3 of the device descriptor, low byte first. For example, 0x10 and
    // 0x03 give 0x0310.
    return static_cast<uint16_t>(connection.deviceDescriptor[2] | connection.deviceDescriptor[3] << 8);
}

bool ReadHubPart(KvHubInfo& hub, const ParentPort& parent) {
    const platform::HubHandle handle = parent.hub->Handle();
    // Unless the strings come back Ok, the whole hub read fails and nothing further is read.
    if (ReadHubStrings(hub, BcdUsbOf(parent.connection), KvStringFetch(handle, parent.port)) != HubStringsResult::Ok)
        return false;
    Log(kLogInfo, "BasicString:%s\n", std::string(FixedText(hub.StaticString)).c_str());
    LogHexDump(kLogInfo, hub.DynamicString, kHubStringSize);
    Log(kLogInfo, "FirmwareString:%s\n", std::string(FixedText(hub.FirmwareString)).c_str());
    // The vendor string is logged only when the raw first character of the static string sorts
    // above '2', for example '3'.
    if (static_cast<uint8_t>(hub.StaticString[0]) > '2')
        Log(kLogInfo, "VendorString:%s\n", std::string(FixedText(hub.VendorString)).c_str());
    // The key is cleared first, so a failed companion read leaves no earlier text behind the
    // fallback.
    std::fill(std::begin(hub.CompanionKey), std::end(hub.CompanionKey), '\0');
    hub.PortUserConnectable = GetPortCompanionPath(handle, parent.port, hub.CompanionKey) ? 1 : 0;
    // Without a companion path, the key holds the parent's instance ID instead, and
    // PortUserConnectable 0 marks which form the key holds.
    if (hub.PortUserConnectable == 0) SetFixedText(hub.CompanionKey, parent.parentId);
    return true;
}

// The container ID of the device's BOS descriptor; a device without one keeps zeros. False for a
// BOS descriptor that contradicts itself.
bool ReadContainerId(UsbDevInfo& record, const ParentPort& parent) {
    // The field is zeroed first, so a device without a BOS descriptor, or with one that carries no
    // container ID, keeps zeros.
    std::fill(std::begin(record.ContainerId), std::end(record.ContainerId), uint8_t{0});
    const std::optional<std::vector<uint8_t>> bos = GetBosDescriptor(parent.hub->Handle(), parent.port);
    // Only a Malformed walk fails the read, and every other result continues.
    if (bos && ContainerIdFromBos(*bos, record.ContainerId) == WalkResult::Malformed) {
        Log(kLogError, "ContainerID: malformed BOS descriptor, InstID=%s\n",
            std::string(FixedText(record.InstanceId)).c_str());
        return false;
    }
    Log(kLogInfo, "ContainerID:\n");
    LogHexDump(kLogInfo, record.ContainerId, kContainerIdSize);
    return true;
}

void ReadText(const ParentPort& parent, uint8_t index, char (&field)[kDeviceTextSize]) {
    // Index 0 names no string, so that field stays all zeros.
    std::fill(std::begin(field), std::end(field), '\0');
    if (index != 0) GetStringDescriptorText(parent.hub->Handle(), parent.port, index, field);
}

void ReadDescriptorAndTexts(UsbDevInfo& record, const ParentPort& parent) {
    // The descriptor is stored first because the three index accessors read from it.
    record.SetDeviceDescriptor(parent.connection.deviceDescriptor);
    ReadText(parent, record.ManufacturerIndex(), record.Manufacturer);
    ReadText(parent, record.ProductIndex(), record.Product);
    ReadText(parent, record.SerialNumberIndex(), record.SerialNumber);
}

}  // namespace

bool ReadDeviceFromParentHub(KvHubInfo& hub) {
    ParentPort parent;
    // The strings are read before the container ID, and a failure at any step skips the descriptor
    // and texts.
    if (!OpenParentPort(hub, true, parent) || !ReadHubPart(hub, parent) || !ReadContainerId(hub, parent))
        return false;
    ReadDescriptorAndTexts(hub, parent);
    return true;
}

bool ReadDeviceFromParentHub(KvDevInfo& device) {
    ParentPort parent;
    // A Billboard device has no vendor strings or companion key to read.
    if (!OpenParentPort(device, false, parent) || !ReadContainerId(device, parent)) return false;
    ReadDescriptorAndTexts(device, parent);
    return true;
}

bool ReadsKvHubIdentity(const UsbDevInfo& hub) {
    ParentPort parent;
    if (!OpenParentPort(hub, true, parent)) return false;
    char identity[kHubStringSize];
    // False when the identity string cannot be read or names none of the identities.
    return GetKVStringDescriptor(parent.hub->Handle(), parent.port, kHubIdentityIndex, identity) &&
           IsKvHubIdentity(FixedText(identity));
}

}  // namespace kvi
