/*
 * Builds the preset hub sides, port devices and hub descriptions a test assembles a dock from, and
 * derives two views of a finished description. Resolved works on a copy and fills each present
 * side's empty ID texts through FillIds, keyed by the hub's index. RecordOrder takes listOrder, or
 * the default order, and keeps only the entries Side can find.
 */
#include "sim/dock/DockDescription.h"

#include <cstdio>
#include <utility>

namespace sim {
namespace {

// Only empty texts are filled, so IDs a test sets stay as given. The hub index is cut to one byte,
// so hubs 0 and 256 get the same IDs. Both sides of a hub get the same container ID, since it
// depends on the hub alone.
void FillIds(HubSide& side, size_t hub, UsbSide which) {
    char text[96];
    if (side.containerId.empty()) {
        std::snprintf(text, sizeof text, "{7D0C4A52-3E19-4B8F-9A61-0000000000%02X}", static_cast<unsigned>(hub & 0xFF));
        side.containerId = text;
    }
    if (side.instanceId.empty()) {
        // Hub 2 on its USB 3 side gives "6&2F1D0502&0&3".
        std::snprintf(text, sizeof text, "6&2F1D05%02X&0&%d", static_cast<unsigned>(hub & 0xFF),
                      which == UsbSide::Usb3 ? 3 : 2);
        side.instanceId = text;
    }
    // This must run after the instance ID is filled so that the generated one is appended. VID
    // 0xF1A8 with PID 0x0625 gives "USB\VID_F1A8&PID_0625\6&2F1D0502&0&3".
    if (side.completeInstanceId.empty()) {
        std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X\\", side.vid, side.pid);
        side.completeInstanceId = text + side.instanceId;
    }
}

}  // namespace

HubSide HubSide::Usb3(uint32_t handle) {
    HubSide side;
    side.handle = handle;
    side.pid = 0x0625;
    side.bcdUsb = 0x0310;
    return side;
}

HubSide HubSide::Usb2(uint32_t handle) {
    HubSide side;
    side.handle = handle;
    side.pid = 0x0610;
    side.bcdUsb = 0x0210;
    return side;
}

PortDevice PortDevice::CardReader(uint8_t port, const std::string& function, uint16_t bcdDevice) {
    PortDevice device;
    device.port = port;
    // Any function other than "SC" gets PID 0x0606.
    device.pid = function == "SC" ? 0x0607 : 0x0606;
    device.bcdDevice = bcdDevice;
    device.interfaceClass = 0x08;  // mass storage
    device.interfaceSubClass = 0x06;
    device.interfaceProtocol = 0x50;
    device.strings[0x88] = "KVI5906-" + function;
    return device;
}

PortDevice PortDevice::Billboard(uint8_t port, const std::string& containerId, uint16_t bcdDevice) {
    PortDevice device;
    device.port = port;
    device.pid = 0x0F01;
    device.bcdDevice = bcdDevice;
    device.bcdUsb = 0x0201;
    device.deviceClass = 0x11;
    device.interfaceClass = 0x11;
    device.productIndex = 2;
    device.strings[2] = "KV Billboard";
    device.bos = true;
    device.containerId = containerId;
    device.winUsb = true;
    return device;
}

HubDescription HubDescription::Twin(uint32_t usb3Handle, uint32_t usb2Handle, SpiFlashPart part) {
    HubDescription hub;
    hub.usb3 = HubSide::Usb3(usb3Handle);
    hub.usb2 = HubSide::Usb2(usb2Handle);
    hub.flash = std::move(part);
    return hub;
}

HubDescription HubDescription::Usb3Only(uint32_t handle, SpiFlashPart part) {
    HubDescription hub;
    hub.usb3 = HubSide::Usb3(handle);
    hub.flash = std::move(part);
    return hub;
}

HubDescription HubDescription::Usb2Only(uint32_t handle, SpiFlashPart part) {
    HubDescription hub;
    hub.usb2 = HubSide::Usb2(handle);
    hub.flash = std::move(part);
    return hub;
}

DockDescription DockDescription::Resolved() const {
    DockDescription copy = *this;
    for (size_t i = 0; i < copy.hubs.size(); ++i) {
        if (copy.hubs[i].usb3) FillIds(*copy.hubs[i].usb3, i, UsbSide::Usb3);
        if (copy.hubs[i].usb2) FillIds(*copy.hubs[i].usb2, i, UsbSide::Usb2);
    }
    return copy;
}

std::vector<ListEntry> DockDescription::RecordOrder() const {
    std::vector<ListEntry> order;
    if (listOrder.empty()) {
        for (size_t i = 0; i < hubs.size(); ++i) {
            order.push_back({i, UsbSide::Usb3});
            order.push_back({i, UsbSide::Usb2});
        }
    } else {
        order = listOrder;
    }
    // Entries whose hub index is out of range or whose side is absent are dropped, even when they
    // come from an explicit listOrder. Duplicate entries are kept.
    std::vector<ListEntry> present;
    for (const ListEntry& entry : order) {
        if (Side(entry) != nullptr) present.push_back(entry);
    }
    return present;
}

const HubSide* DockDescription::Side(const ListEntry& entry) const {
    // An out-of-range hub index yields null instead of indexing past the end.
    if (entry.hub >= hubs.size()) return nullptr;
    const std::optional<HubSide>& side = entry.side == UsbSide::Usb3 ? hubs[entry.hub].usb3 : hubs[entry.hub].usb2;
    return side ? &*side : nullptr;
}

}  // namespace sim
