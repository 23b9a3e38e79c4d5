/*
 * Builds the node list of the dock's USB tree once, in a fixed order. The controller goes at index
 * 0 and its root hub at 1; dock hub sides follow in rounds until no more can be placed, then the
 * port devices. Add gives each node a driver key from its index, enters it in its parent's port
 * slot and derives its location path from the parent's, so a parent must be added before its
 * children. Lookups scan the list linearly and compare names without regard to case. Symbolic
 * links and interface paths are built from instance IDs by rewriting the string.
 */
#include "sim/views/UsbTopology.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace sim {
namespace {

constexpr char kHubInterfaceSuffix[] = "#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
constexpr char kDeviceInterfaceSuffix[] = "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
constexpr char kWinUsbInterfaceSuffix[] = "#{6f0c2e91-7a44-4d3b-b815-2c9e70d41a63}";
constexpr char kUsbClassKey[] = "{36fc9e60-c465-11cf-8056-444553540000}\\";
constexpr char kControllerLocation[] = "PCIROOT(0)#PCI(1400)";

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool SameText(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// A described instance ID wins. Otherwise one is made from VID, PID, the low byte of the hub
// index, 3 or 2 for the side, and the port. Example: VID 0x1234, PID 0x5678, hub 1, USB 3 side,
// port 2 gives "USB\VID_1234&PID_5678\7&1A2B3C01&3&2".
std::string FunctionInstanceId(const PortDevice& device, size_t hub, UsbSide side) {
    if (!device.instanceId.empty()) return device.instanceId;
    char text[96];
    std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X\\7&1A2B3C%02X&%d&%u", device.vid, device.pid,
                  static_cast<unsigned>(hub & 0xFF), side == UsbSide::Usb3 ? 3 : 2,
                  static_cast<unsigned>(device.port));
    return text;
}

}  // namespace

const HubSide* SideOf(const HubDescription& hub, UsbSide side) {
    const std::optional<HubSide>& s = side == UsbSide::Usb3 ? hub.usb3 : hub.usb2;
    return s ? &*s : nullptr;
}

// Example: "USB\VID_1234\5" becomes "USB#VID_1234#5" followed by the suffix.
std::string LinkOf(const std::string& instanceId, const char* interfaceSuffix) {
    std::string link = instanceId;
    std::replace(link.begin(), link.end(), '\\', '#');
    return link + interfaceSuffix;
}

std::string LinkName(const std::string& instanceId) { return LinkOf(instanceId, kHubInterfaceSuffix); }

// The link is lowercased after the prefix is added, so paths built from one ID in different cases
// come out equal.
std::string UsbTopology::InterfacePath(const std::string& linkName) { return "\\\\?\\" + Lower(linkName); }

std::string UsbTopology::DeviceInterfacePath(const std::string& instanceId) {
    return InterfacePath(LinkOf(instanceId, kDeviceInterfaceSuffix));
}

std::string UsbTopology::WinUsbInterfacePath(const std::string& instanceId) {
    return InterfacePath(LinkOf(instanceId, kWinUsbInterfaceSuffix));
}

const PortDevice& UsbTopology::FunctionOf(int node) const {
    const UsbNode& n = Node(node);
    return m_dock.hubs.at(n.hub).portDevices.at(n.function);
}

UsbTopology::UsbTopology(const DockDescription& dock) : m_dock(dock) {
    UsbNode controller;
    controller.kind = NodeKind::Controller;
    controller.instanceId = dock.rootHub.controllerInstanceId;
    controller.locationPath = kControllerLocation;
    // The controller is added with port 0, so it takes no parent slot and keeps its fixed location
    // path.
    const int controllerNode = Add(controller, -1, 0);

    UsbNode root;
    root.kind = NodeKind::RootHub;
    root.instanceId = dock.rootHub.instanceId;
    root.linkName = LinkName(root.instanceId);
    root.locationPath = std::string(kControllerLocation) + "#USBROOT(0)";
    // Root ports 1 to usb2Ports are the USB 2 ports and the USB 3 ports follow them; RootCompanion
    // maps between the two ranges.
    root.ports.assign(static_cast<size_t>(dock.rootHub.usb2Ports) + dock.rootHub.usb3Ports, -1);
    m_root = Add(root, controllerNode, 0);

    // Hubs attach before port devices, so every hub side can already be a parent when the devices
    // look for one. A hub also keeps a port that a port device claims too.
    AttachHubs();
    AttachFunctions();
}

int UsbTopology::Add(UsbNode node, int parent, uint8_t port) {
    const int index = static_cast<int>(m_nodes.size());
    char key[16];
    // Example: index 5 gets the driver key ending "0005".
    std::snprintf(key, sizeof key, "%04d", index);
    node.driverKey = std::string(kUsbClassKey) + key;
    node.parent = parent;
    node.port = port;
    // Port 0 means no parent slot. A location path is derived only when none was set, e.g. the
    // parent's path plus "#USB(3)" for port 3.
    if (parent >= 0 && port > 0) {
        UsbNode& up = m_nodes[static_cast<size_t>(parent)];
        up.ports[port - 1] = index;
        if (node.locationPath.empty()) node.locationPath = up.locationPath + "#USB(" + std::to_string(port) + ")";
    }
    m_nodes.push_back(std::move(node));
    return index;
}

void UsbTopology::AttachHubs() {
    // Parents first: every round attaches the hubs whose parent side is already in the tree.
    std::vector<std::vector<bool>> done(m_dock.hubs.size(), std::vector<bool>(2, false));
    // Rounds repeat until one attaches nothing. A side whose parent side never joins, or whose
    // port is missing or taken, is retried each round and finally left out. Each success marks its
    // side done, so there are at most one round per side plus one.
    for (bool progress = true; progress;) {
        progress = false;
        for (size_t hub = 0; hub < m_dock.hubs.size(); ++hub) {
            for (UsbSide side : {UsbSide::Usb3, UsbSide::Usb2}) {
                const size_t s = side == UsbSide::Usb3 ? 0 : 1;
                if (done[hub][s] || SideOf(m_dock.hubs[hub], side) == nullptr) continue;
                if (AttachHubSide(hub, side)) {
                    done[hub][s] = true;
                    progress = true;
                }
            }
        }
    }
}

bool UsbTopology::AttachHubSide(size_t hub, UsbSide side) {
    const HubDescription& description = m_dock.hubs[hub];
    int parent = m_root;
    uint8_t port = 0;
    // A child hub hangs on the same side of its parent hub. A hub that names itself as parent is
    // never attached.
    if (description.parent) {
        if (*description.parent == hub) return false;
        parent = HubNode(*description.parent, side);
        port = description.parentPort;
    } else {
        // Without rootPort, a hub uses root port hub + 1, e.g. hub 0 on port 1. The number must be
        // a USB 2 port, and the USB 3 side goes to its companion. A port with no companion yields
        // 0, which is refused below.
        const uint8_t rootPort = description.rootPort != 0 ? description.rootPort : static_cast<uint8_t>(hub + 1);
        if (rootPort > m_dock.rootHub.usb2Ports) return false;
        port = side == UsbSide::Usb2 ? rootPort : RootCompanion(rootPort);
    }
    if (parent < 0 || port == 0) return false;
    const UsbNode& up = Node(parent);
    // A taken port refuses the side, so of two claims on one port, the one attached first keeps
    // it.
    if (port > up.ports.size() || up.ports[port - 1] >= 0) return false;

    UsbNode node;
    node.kind = NodeKind::Hub;
    node.hub = hub;
    node.side = side;
    node.instanceId = SideOf(description, side)->completeInstanceId;
    node.linkName = LinkName(node.instanceId);
    node.ports.assign(description.portCount, -1);
    Add(std::move(node), parent, port);
    return true;
}

void UsbTopology::AttachFunctions() {
    for (size_t hub = 0; hub < m_dock.hubs.size(); ++hub) {
        const std::vector<PortDevice>& devices = m_dock.hubs[hub].portDevices;
        for (size_t i = 0; i < devices.size(); ++i) {
            // A device on a side that is not in the tree, or on a missing or occupied port, is
            // skipped. Devices of one hub attach in their description order.
            const int parent = HubNode(hub, devices[i].side);
            const uint8_t port = devices[i].port;
            if (parent < 0 || port == 0 || port > Node(parent).ports.size() || Node(parent).ports[port - 1] >= 0)
                continue;
            UsbNode node;
            node.kind = NodeKind::Function;
            node.hub = hub;
            node.side = devices[i].side;
            node.function = i;
            node.instanceId = FunctionInstanceId(devices[i], hub, devices[i].side);
            Add(std::move(node), parent, port);
        }
    }
}

int UsbTopology::HubNode(size_t hub, UsbSide side) const {
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i].kind == NodeKind::Hub && m_nodes[i].hub == hub && m_nodes[i].side == side)
            return static_cast<int>(i);
    }
    return -1;
}

int UsbTopology::FunctionNode(size_t hub, UsbSide side, uint8_t port) const {
    const int parent = HubNode(hub, side);
    if (parent < 0 || port == 0 || port > Node(parent).ports.size()) return -1;
    const int node = Node(parent).ports[port - 1];
    // A port holding a hub side rather than a port device gives -1.
    return node >= 0 && Node(node).kind == NodeKind::Function ? node : -1;
}

int UsbTopology::FindInstance(const std::string& instanceId) const {
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        if (SameText(m_nodes[i].instanceId, instanceId)) return static_cast<int>(i);
    }
    return -1;
}

int UsbTopology::FindLink(const std::string& name) const {
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        // The IsHub check keeps the controller and port devices, whose linkName is empty, from
        // matching an empty name.
        if (m_nodes[i].IsHub() && SameText(m_nodes[i].linkName, name)) return static_cast<int>(i);
    }
    return -1;
}

int UsbTopology::TwinNode(int node) const {
    const UsbNode& n = Node(node);
    if (n.kind != NodeKind::Hub) return -1;
    // Gives -1 when the other side is absent from the description or was left out of the tree.
    return HubNode(n.hub, n.side == UsbSide::Usb3 ? UsbSide::Usb2 : UsbSide::Usb3);
}

bool UsbTopology::DockDevicePlannedOn(int hubNode, uint8_t port) const {
    const UsbNode& n = Node(hubNode);
    if (n.kind != NodeKind::Hub) return false;
    for (const HubDescription& hub : m_dock.hubs) {
        // A child hub counts only if it has the same side as the asked hub node. The root hub and
        // port devices always give false.
        if (hub.parent && *hub.parent == n.hub && hub.parentPort == port && SideOf(hub, n.side) != nullptr)
            return true;
    }
    for (const PortDevice& device : m_dock.hubs[n.hub].portDevices) {
        if (device.side == n.side && device.port == port) return true;
    }
    return false;
}

uint8_t UsbTopology::RootCompanion(uint8_t port) const {
    const RootHubDescription& root = m_dock.rootHub;
    if (port == 0) return 0;
    // Example with 4 USB 2 and 2 USB 3 root ports: port 1 gives 5, port 3 gives 0, port 5 gives 1
    // and port 7 gives 0.
    if (port <= root.usb2Ports) return port <= root.usb3Ports ? static_cast<uint8_t>(port + root.usb2Ports) : 0;
    return port <= root.usb2Ports + root.usb3Ports ? static_cast<uint8_t>(port - root.usb2Ports) : 0;
}

}  // namespace sim
