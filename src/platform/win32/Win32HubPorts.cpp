/*
 * Queries a USB hub, opened as a device file, through the hub driver's I/O controls. Fixed-size
 * answers go through Control, which sends one record as both input and output; the port count and
 * a port's connection are read this way, and descriptor requests send a request header followed by
 * room for the data. Answers ending in a wide name go through PortName, which asks twice, first
 * for the length and then with that much room. Connector, ConnectionName and DriverKeyName differ
 * only in the control code, the record size and the name's offset.
 */
#include "platform/win32/Win32HubPorts.h"

#include <windows.h>
#include <winioctl.h>
#include <usbioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win32/DeviceFile.h"

namespace platform {
namespace {

// The largest variable-length answer taken from the hub driver.
constexpr uint32_t kMostNameBytes = 4096;

template <typename Record>
bool Control(HubHandle hub, uint32_t code, Record& record, uint32_t& returned) {
    // The same record is input and output, so fields set before the call, such as the port, are
    // what the driver reads.
    return win32::DeviceControl(hub, code, &record, sizeof record, &record, sizeof record, returned);
}

// The queries whose answer is a port number, its length and a wide name (plus, for the connector
// properties, fields before the name): asked once for the length, then with room for it. The
// name is bounded by what arrived.
bool PortName(HubHandle hub, uint32_t code, uint32_t port, size_t headerBytes, size_t nameOffset,
              std::vector<uint8_t>& answer, std::wstring& name) {
    // The first call carries only the header, enough for the driver to report the full length.
    answer.assign(headerBytes, 0);
    std::memcpy(answer.data(), &port, sizeof port);
    uint32_t returned = 0;
    if (!win32::DeviceControl(hub, code, answer.data(), static_cast<uint32_t>(answer.size()), answer.data(),
                              static_cast<uint32_t>(answer.size()), returned)) {
        return false;
    }
    uint32_t actual = 0;
    // The full length sits right after the port number, one ULONG into the record.
    std::memcpy(&actual, answer.data() + sizeof(ULONG), sizeof actual);
    // For example a reported 300 gives 300 bytes, anything below the header gives the header size,
    // and anything above 4096 gives 4096.
    answer.assign(std::clamp<size_t>(actual, headerBytes, kMostNameBytes), 0);
    // assign zeroed the buffer, so the port number has to be written again.
    std::memcpy(answer.data(), &port, sizeof port);
    if (!win32::DeviceControl(hub, code, answer.data(), static_cast<uint32_t>(answer.size()), answer.data(),
                              static_cast<uint32_t>(answer.size()), returned)) {
        return false;
    }
    const size_t end = std::min<size_t>(returned, answer.size());
    name.clear();
    // Each character is copied out with memcpy, so the byte buffer needs no alignment for WCHAR.
    for (size_t at = nameOffset; at + sizeof(WCHAR) <= end; at += sizeof(WCHAR)) {
        WCHAR c;
        std::memcpy(&c, answer.data() + at, sizeof c);
        if (c == 0) break;
        name.push_back(c);
    }
    return true;
}

}  // namespace

HubHandle Win32HubPorts::Open(const std::string& path) { return win32::OpenDeviceFile(path, 0); }

void Win32HubPorts::Close(HubHandle hub) { win32::CloseDeviceFile(hub); }

bool Win32HubPorts::PortCount(HubHandle hub, uint8_t& count) {
    USB_NODE_INFORMATION node{};
    uint32_t returned = 0;
    // An answer shorter than the record counts as failure.
    if (!Control(hub, IOCTL_USB_GET_NODE_INFORMATION, node, returned) || returned < sizeof node) return false;
    count = node.u.HubInformation.HubDescriptor.bNumberOfPorts;
    return true;
}

bool Win32HubPorts::Connection(HubHandle hub, uint32_t port, PortConnection& out) {
    USB_NODE_CONNECTION_INFORMATION_EX info{};
    info.ConnectionIndex = port;
    uint32_t returned = 0;
    if (!Control(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, info, returned) || returned < sizeof info) {
        return false;
    }
    out = {};
    out.port = info.ConnectionIndex;
    std::memcpy(out.deviceDescriptor, &info.DeviceDescriptor, kPortDeviceDescriptorSize);
    out.currentConfiguration = info.CurrentConfigurationValue;
    out.speed = info.Speed;
    out.deviceIsHub = info.DeviceIsHub != 0;
    out.deviceAddress = info.DeviceAddress;
    out.openPipes = info.NumberOfOpenPipes;
    out.status = static_cast<uint32_t>(info.ConnectionStatus);
    return true;
}

bool Win32HubPorts::RequestDescriptor(HubHandle hub, uint32_t port, const UsbSetupPacket& setup,
                                      std::span<uint8_t> data, uint32_t& returned) {
    returned = 0;
    // The request never asks for more than `data` holds: a setup length of 255 with an 18-byte
    // span asks for 18.
    const size_t asked = std::min<size_t>(setup.length, data.size());
    std::vector<uint8_t> request(sizeof(USB_DESCRIPTOR_REQUEST) + asked, 0);
    auto* header = reinterpret_cast<USB_DESCRIPTOR_REQUEST*>(request.data());
    header->ConnectionIndex = port;
    header->SetupPacket.bmRequest = setup.requestType;
    header->SetupPacket.bRequest = setup.request;
    header->SetupPacket.wValue = setup.value;
    header->SetupPacket.wIndex = setup.index;
    header->SetupPacket.wLength = static_cast<USHORT>(asked);
    uint32_t moved = 0;
    const auto size = static_cast<uint32_t>(request.size());
    if (!win32::DeviceControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, request.data(), size,
                              request.data(), size, moved)) {
        return false;
    }
    // The driver's byte count includes the request header; what lies beyond it is the descriptor,
    // kept to no more than was asked.
    const size_t arrived = moved > sizeof(USB_DESCRIPTOR_REQUEST) ? moved - sizeof(USB_DESCRIPTOR_REQUEST) : 0;
    returned = static_cast<uint32_t>(std::min(arrived, asked));
    std::copy_n(request.begin() + sizeof(USB_DESCRIPTOR_REQUEST), returned, data.begin());
    return true;
}

bool Win32HubPorts::Connector(HubHandle hub, uint32_t port, PortConnector& out) {
    std::vector<uint8_t> answer;
    std::wstring companion;
    if (!PortName(hub, IOCTL_USB_GET_PORT_CONNECTOR_PROPERTIES, port, sizeof(USB_PORT_CONNECTOR_PROPERTIES),
                  offsetof(USB_PORT_CONNECTOR_PROPERTIES, CompanionHubSymbolicLinkName), answer, companion)) {
        return false;
    }
    USB_PORT_CONNECTOR_PROPERTIES properties;
    // The fixed fields are copied out of the byte answer; the name after them was already read by
    // PortName.
    std::memcpy(&properties, answer.data(), sizeof properties);
    out = {};
    out.port = properties.ConnectionIndex;
    out.properties = properties.UsbPortProperties.ul;
    out.companionIndex = properties.CompanionIndex;
    out.companionPort = properties.CompanionPortNumber;
    out.companionHub = companion;
    return true;
}

bool Win32HubPorts::ConnectionName(HubHandle hub, uint32_t port, std::wstring& out) {
    std::vector<uint8_t> answer;
    // An empty name counts as failure even when the call itself worked.
    return PortName(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, port, sizeof(USB_NODE_CONNECTION_NAME),
                    offsetof(USB_NODE_CONNECTION_NAME, NodeName), answer, out) &&
           !out.empty();
}

bool Win32HubPorts::DriverKeyName(HubHandle hub, uint32_t port, std::wstring& out) {
    std::vector<uint8_t> answer;
    return PortName(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, port,
                    sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME),
                    offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName), answer, out) &&
           !out.empty();
}

}  // namespace platform
