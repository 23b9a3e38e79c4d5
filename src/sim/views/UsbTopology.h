#pragma once
// The USB tree that a dock description yields, as the host's device tree and hub driver see it:
// the host controller, its root hub, each side of each dock hub on its port, and the port devices
// on the dock hubs' ports, each with its instance ID, symbolic link, driver key and location
// path. The tree is fixed at construction; which parts are present is the dock's live state.
// The forms of the names are model picks, listed in sim/DockModelSettings.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/dock/DockDescription.h"

namespace sim {

enum class NodeKind {
    Controller,  // the host controller (no interface, no port)
    RootHub,     // the controller's root hub
    Hub,         // one side of a dock hub
    Function,    // a port device of a dock hub
};

struct UsbNode {
    NodeKind kind = NodeKind::Hub;
    size_t hub = 0;                // Hub: the dock hub; Function: the hub it hangs on
    UsbSide side = UsbSide::Usb3;  // Hub: the side; Function: the hub side it hangs on
    size_t function = 0;           // Function: its index in the hub's port devices
    int parent = -1;               // the parent node; -1 for the controller
    uint8_t port = 0;              // the port on the parent hub
    std::vector<int> ports;        // hubs: the node on each downstream port (port - 1); -1 none
    std::string instanceId;
    std::string linkName;          // hubs (root hub too): the hub interface's symbolic link
    std::string driverKey;
    std::string locationPath;

    bool IsHub() const { return kind == NodeKind::RootHub || kind == NodeKind::Hub; }
    bool InDock() const { return kind == NodeKind::Hub || kind == NodeKind::Function; }
};

class UsbTopology {
public:
    // `dock` must be resolved (DockDescription::Resolved) and outlive the topology. A hub or
    // port device whose port does not exist or is taken, or whose parent side is not in the
    // tree, is left out.
    explicit UsbTopology(const DockDescription& dock);

    const DockDescription& Dock() const { return m_dock; }
    const std::vector<UsbNode>& Nodes() const { return m_nodes; }
    const UsbNode& Node(int index) const { return m_nodes.at(static_cast<size_t>(index)); }
    // The node of a hub side; -1 when it is not in the tree.
    int HubNode(size_t hub, UsbSide side) const;
    // The node of a port device on a hub side's port; -1 when none.
    int FunctionNode(size_t hub, UsbSide side, uint8_t port) const;
    // The node whose instance ID matches, letters without regard to case; -1 when none.
    int FindInstance(const std::string& instanceId) const;
    // The hub node whose symbolic link matches `name`, letters without regard to case; -1 when none.
    int FindLink(const std::string& name) const;

    // The hub side's twin node (the other side of the same dock hub); -1 when none.
    int TwinNode(int node) const;
    // True when something of the dock (a hub or a port device) is described on the port, whether
    // or not it made it into the tree.
    bool DockDevicePlannedOn(int hubNode, uint8_t port) const;
    // The companion port of a root port; 0 when none.
    uint8_t RootCompanion(uint8_t port) const;

    static std::string InterfacePath(const std::string& linkName);
    static std::string DeviceInterfacePath(const std::string& instanceId);
    // The path of the maker's WinUSB interface of a function bound to WinUSB.
    static std::string WinUsbInterfacePath(const std::string& instanceId);
    // The description of a function node's port device.
    const PortDevice& FunctionOf(int node) const;

private:
    int Add(UsbNode node, int parent, uint8_t port);
    void AttachHubs();
    bool AttachHubSide(size_t hub, UsbSide side);
    void AttachFunctions();

    const DockDescription& m_dock;
    std::vector<UsbNode> m_nodes;
    int m_root = -1;
};

const HubSide* SideOf(const HubDescription& hub, UsbSide side);
std::string LinkName(const std::string& instanceId);
// An interface's symbolic link: the instance ID with '\' turned into '#', then the suffix.
std::string LinkOf(const std::string& instanceId, const char* interfaceSuffix);

}  // namespace sim
