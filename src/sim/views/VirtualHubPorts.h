#pragma once
// The dock as the host's hub driver and device tree see it: the root hub, the dock's hub sides
// and their port devices, all from the VirtualDock's own description, so that the port queries
// and the filter driver show the same dock (instance IDs, IDs, bcdUSB, bcdDevice, container IDs,
// the mask-ROM state of each hub). While the dock is off the bus only the host controller and its
// root hub are present, and hubs of the dock opened before fail every query.
// Tests install it as the `hubPorts` and `deviceTree` slots of platform::ScopedHost.
// Its model picks (connectable ports, companions, speeds) are listed in sim/DockModelSettings.h.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/DeviceTree.h"
#include "platform/HubPorts.h"
#include "sim/dock/VirtualDock.h"
#include "sim/host/VirtualDeviceNotifications.h"
#include "sim/views/HubPortFaults.h"
#include "sim/views/UsbDescriptorModel.h"
#include "sim/views/UsbTopology.h"

namespace sim {

// One port query as the hub driver served it.
struct PortRequestEntry {
    PortQuery query = PortQuery::Connection;
    int hubNode = -1;  // the hub asked
    uint32_t port = 0;
    platform::UsbSetupPacket setup;  // descriptor requests
    bool ok = false;
    uint32_t returned = 0;  // descriptor bytes that arrived
};

class VirtualHubPorts : public platform::IHubPorts, public platform::IDeviceTree {
public:
    // `dock` must outlive this object.
    explicit VirtualHubPorts(VirtualDock& dock);
    VirtualHubPorts(const VirtualHubPorts&) = delete;
    VirtualHubPorts& operator=(const VirtualHubPorts&) = delete;

    // platform::IHubPorts
    platform::HubHandle Open(const std::string& path) override;
    void Close(platform::HubHandle hub) override;
    bool PortCount(platform::HubHandle hub, uint8_t& count) override;
    bool Connection(platform::HubHandle hub, uint32_t port, platform::PortConnection& out) override;
    bool RequestDescriptor(platform::HubHandle hub, uint32_t port, const platform::UsbSetupPacket& setup,
                           std::span<uint8_t> data, uint32_t& returned) override;
    bool Connector(platform::HubHandle hub, uint32_t port, platform::PortConnector& out) override;
    bool ConnectionName(platform::HubHandle hub, uint32_t port, std::wstring& out) override;
    bool DriverKeyName(platform::HubHandle hub, uint32_t port, std::wstring& out) override;

    // platform::IDeviceTree
    bool PresentInterfaces(const platform::Guid& interfaceClass, std::vector<platform::DeviceInterface>& out) override;
    bool InterfacesOf(const std::string& instanceId, const platform::Guid& interfaceClass,
                      std::vector<std::string>& paths) override;
    bool Property(const std::string& instanceId, platform::DeviceProperty which, std::string& out) override;
    bool Locate(const std::string& instanceId, platform::DevNode& node) override;
    bool Parent(platform::DevNode node, platform::DevNode& parent) override;
    bool InstanceId(platform::DevNode node, std::string& out) override;

    // The tree as a test sees it.
    const UsbTopology& Topology() const { return m_topology; }
    // The hub interface path of a hub side; empty when it is not in the tree.
    std::string HubInterfacePath(size_t hub, UsbSide side) const;
    std::string HubDriverKey(size_t hub, UsbSide side) const;
    size_t OpenHubHandles() const;
    std::vector<PortRequestEntry> Requests() const;
    void ClearRequests();
    void InjectFault(const PortFault& fault);
    void ClearFaults();

    // Device setup's view: a device (and everything below it) disabled vanishes from every view
    // until it is enabled again. False for an unknown instance ID.
    bool SetEnabled(const std::string& instanceId, bool enabled);
    bool IsEnabled(const std::string& instanceId) const;
    // A node drops off the bus now and comes back after `backAfterMs` (never without); its
    // generation counts up, so handles of its earlier presence can be told apart.
    void Reenumerate(int node, std::optional<uint32_t> backAfterMs);
    uint32_t Generation(int node) const;
    bool NodePresent(int node) const;

    // Announces, from now on, every interface of the dock that leaves or joins the tree (removals
    // first, from the bottom up, then arrivals, top down), at the virtual time it happens: a
    // device that re-enumerates leaves and comes back, and so does everything below a hub side
    // that does. `notifications` (null: none) must outlive this object or be replaced first.
    void AnnounceTo(VirtualDeviceNotifications* notifications);

private:
    // One interface of a node: its class and path.
    struct NodeInterface {
        platform::Guid interfaceClass;
        std::string path;
    };
    std::vector<NodeInterface> Interfaces(int node) const;
    // The dock's nodes that the event of `hub` (every hub: nullopt) took off the bus.
    std::set<int> Touched(std::optional<size_t> hub) const;
    std::set<int> PresentDockNodes() const;
    bool SetEnabledQuietly(const std::string& instanceId, bool enabled);
    // Announces the nodes of `touched` as gone and back (as far as they are present now) and every
    // other change of presence since the last announcement.
    void Announce(const std::set<int>& touched);
    bool Present(int node) const;
    // The node itself is on the bus (enabled, not re-enumerating), whatever its parents are.
    bool OnBus(int node) const;
    void Order(std::vector<platform::DeviceInterface>& out) const;
    // The open, present hub behind `hub`; -1 otherwise.
    int HubOf(platform::HubHandle hub) const;
    // The present device on a port of an open hub; -1 when none (or the hub is not open).
    int DeviceOn(int hubNode, uint32_t port) const;
    bool MaskRom(int node) const;
    // A hub of the dock that answers no string request now (see hubsSilentWhileSuspendAllowed).
    bool Silent(int node) const;
    bool ServiceOf(int node, std::string& out) const;
    PortFaultFacts FactsFor(PortQuery query, int device) const;
    void Log(PortQuery query, int hubNode, uint32_t port, bool ok, const platform::UsbSetupPacket& setup = {},
             uint32_t returned = 0);
    bool Name(PortQuery query, platform::HubHandle hub, uint32_t port, std::wstring& out);

    VirtualDock& m_dock;
    UsbTopology m_topology;
    UsbDescriptorModel m_descriptors;
    mutable std::mutex m_lock;
    std::map<platform::HubHandle, int> m_open;
    platform::HubHandle m_nextHandle = 0x100;
    PortFaultPlan m_faults;
    std::vector<PortRequestEntry> m_requests;
    std::set<int> m_disabled;
    // Nodes off the bus until the time given (for ever without one).
    std::map<int, std::optional<uint64_t>> m_absent;
    std::map<int, uint32_t> m_generations;
    // The order in which nodes came back from a re-enumeration (see reenumeratedDevicesListLast).
    std::map<int, uint64_t> m_arrivals;
    uint64_t m_lastArrival = 0;
    VirtualDeviceNotifications* m_notifications = nullptr;
    std::set<int> m_announced;  // the dock's nodes present at the last announcement
    // Lets a comeback on the clock's timeline see whether this object still exists.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::shared_ptr<VirtualDock::BusObserver> m_busObserver;
};

}  // namespace sim
