/*
 * Serves the hub-driver and device-tree views of the dock from a UsbTopology built from the dock's
 * description. Each query resolves a handle, instance ID or DevNode to a topology index and
 * answers only while `Present` holds. Presence requires the dock to be connected (for dock nodes),
 * plus every node up the parent chain being neither disabled nor absent. Port queries take the
 * injected faults matching their facts and log each outcome to `m_requests`. Enabling, disabling,
 * re-enumeration and the dock's bus events all end in `Announce`, which compares the dock nodes
 * present now with `m_announced` and delivers removals and arrivals after `m_lock` is released.
 */
#include "sim/views/VirtualHubPorts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/Clock.h"
#include "platform/Host.h"

#include "sim/host/VirtualClock.h"

namespace sim {
namespace {

// Paths may arrive in either prefixed form; `WithoutPrefix` strips one of these so that `FindLink`
// sees the bare link name.
constexpr char kInterfacePrefix[] = "\\\\?\\";
constexpr char kHubService[] = "USBHUB3";
constexpr char kWinUsbService[] = "WinUSB";
constexpr char kLinkPrefix[] = "\\\\.\\";

// Each char becomes one wchar_t unchanged, so only ASCII text widens faithfully.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Only the first matching prefix is removed, and only once; a path with neither prefix comes back
// unchanged.
std::string WithoutPrefix(const std::string& path) {
    for (const char* prefix : {kInterfacePrefix, kLinkPrefix}) {
        if (path.rfind(prefix, 0) == 0) return path.substr(std::strlen(prefix));
    }
    return path;
}

// DevNodes are topology indices plus one, so index 0 is DevNode 1; `Parent` and `InstanceId`
// subtract the one again.
platform::DevNode ToDevNode(int node) { return static_cast<platform::DevNode>(node + 1); }

// A node outside the dock takes its instance ID up to the last backslash, or the whole ID if it
// has none. A dock node builds its ID from the little-endian idVendor, idProduct and bcdDevice
// fields at bytes 8–13 of its device descriptor, printing the high byte first. For example, bytes
// 8–9 of 0x34,0x12 print as VID_1234.
std::string HardwareId(const UsbTopology& topology, int node, bool maskRom) {
    const UsbNode& n = topology.Node(node);
    if (!n.InDock()) {
        const std::string& id = n.instanceId;
        return id.substr(0, id.rfind('\\'));
    }
    char text[64];
    const std::vector<uint8_t> d = UsbDescriptorModel(topology).DeviceDescriptor(node, maskRom);
    std::snprintf(text, sizeof text, "USB\\VID_%02X%02X&PID_%02X%02X&REV_%02X%02X", d[9], d[8], d[11], d[10], d[13],
                  d[12]);
    return text;
}

}  // namespace

// `m_descriptors` is built from `m_topology`, so it relies on `m_topology` being declared first.
// `m_announced` is seeded with the nodes present now, so the first announcement reports only later
// changes.
VirtualHubPorts::VirtualHubPorts(VirtualDock& dock)
    : m_dock(dock), m_topology(dock.Description()), m_descriptors(m_topology) {
    m_announced = PresentDockNodes();
    m_busObserver = std::make_shared<VirtualDock::BusObserver>(
        [this](std::optional<size_t> hub) { Announce(Touched(hub)); });
    m_dock.AddBusObserver(m_busObserver);
}

// --- Presence -------------------------------------------------------------------------------

bool VirtualHubPorts::Present(int node) const {
    // A negative index (an unresolved lookup) is never present. The loop then demands that the
    // node and each ancestor up to the root be on the bus.
    if (node < 0 || (m_topology.Node(node).InDock() && !m_dock.Connected())) return false;
    for (int n = node; n >= 0; n = m_topology.Node(n).parent) {
        if (!OnBus(n)) return false;
    }
    return true;
}

bool VirtualHubPorts::OnBus(int node) const {
    // Disabling wins over everything. An absent entry with no time keeps the node off for ever;
    // one with a time lets it back once the virtual clock reaches that tick.
    if (m_disabled.count(node) != 0) return false;
    auto absent = m_absent.find(node);
    return absent == m_absent.end() || (absent->second && platform::Clock().TickMs() >= *absent->second);
}

void VirtualHubPorts::Order(std::vector<platform::DeviceInterface>& out) const {
    // A nonzero seed shuffles the list the same way on every run. The stable sort then puts
    // re-enumerated devices after all others in their order of return. Devices never re-enumerated
    // get arrival 0, so they keep their shuffled order among themselves.
    const uint32_t seed = m_dock.Settings().interfaceListingSeed;
    if (seed != 0) std::shuffle(out.begin(), out.end(), std::mt19937(seed));
    if (!m_dock.Settings().reenumeratedDevicesListLast) return;
    auto arrival = [&](const platform::DeviceInterface& i) {
        auto found = m_arrivals.find(m_topology.FindInstance(i.instanceId));
        return found == m_arrivals.end() ? 0 : found->second;
    };
    std::stable_sort(out.begin(), out.end(), [&](const platform::DeviceInterface& a,
                                                  const platform::DeviceInterface& b) { return arrival(a) < arrival(b); });
}

bool VirtualHubPorts::MaskRom(int node) const {
    const UsbNode& n = m_topology.Node(node);
    // Only nodes of kind Hub can run mask ROM; the answer comes from the dock's hub for that node.
    return n.kind == NodeKind::Hub && m_dock.WithHub(n.hub, [](const VirtualHub& hub) { return hub.RunsMaskRom(); });
}

bool VirtualHubPorts::Silent(int node) const {
    if (node < 0) return false;
    const UsbNode& n = m_topology.Node(node);
    return n.kind == NodeKind::Hub && m_dock.WithHub(n.hub, [](const VirtualHub& hub) { return hub.Silent(); });
}

// A handle is good only while its hub is still present, so a handle opened before the dock left
// the bus fails here, and -1 makes each caller fail.
int VirtualHubPorts::HubOf(platform::HubHandle hub) const {
    auto found = m_open.find(hub);
    if (found == m_open.end() || !Present(found->second)) return -1;
    return found->second;
}

// Ports are numbered from 1. Port 0, a port past the hub's count, or an absent device all give -1.
int VirtualHubPorts::DeviceOn(int hubNode, uint32_t port) const {
    if (hubNode < 0) return -1;
    const std::vector<int>& ports = m_topology.Node(hubNode).ports;
    if (port == 0 || port > ports.size()) return -1;
    const int device = ports[port - 1];
    return Present(device) ? device : -1;
}

// With no device the facts carry only the query, leaving the dock, hub, side and function port at
// their defaults.
PortFaultFacts VirtualHubPorts::FactsFor(PortQuery query, int device) const {
    PortFaultFacts facts;
    facts.query = query;
    if (device < 0) return facts;
    const UsbNode& n = m_topology.Node(device);
    facts.inDock = n.InDock();
    facts.hub = n.hub;
    facts.side = n.side;
    if (n.kind == NodeKind::Function) facts.functionPort = n.port;
    return facts;
}

void VirtualHubPorts::Log(PortQuery query, int hubNode, uint32_t port, bool ok, const platform::UsbSetupPacket& setup,
                          uint32_t returned) {
    m_requests.push_back({query, hubNode, port, setup, ok, returned});
}

// --- The hub driver -------------------------------------------------------------------------

platform::HubHandle VirtualHubPorts::Open(const std::string& path) {
    // Handles start at 0x100 and step by 4. A path that resolves to no present node yields
    // `kInvalidHub`, and the handle counter is not advanced.
    std::lock_guard<std::mutex> guard(m_lock);
    const int node = m_topology.FindLink(WithoutPrefix(path));
    if (!Present(node)) return platform::kInvalidHub;
    const platform::HubHandle handle = m_nextHandle;
    m_nextHandle += 4;
    m_open[handle] = node;
    return handle;
}

void VirtualHubPorts::Close(platform::HubHandle hub) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Closing an unknown or already-closed handle is recorded as a dock violation instead of being
    // ignored.
    if (m_open.erase(hub) == 0) {
        m_dock.Violations().SetContext(0, -1);
        m_dock.Violations().Record(ViolationKind::InvalidPortHandle, 0, "close of a hub handle that is not open");
    }
}

bool VirtualHubPorts::PortCount(platform::HubHandle hub, uint8_t& count) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int node = HubOf(hub);
    if (node < 0) return false;
    // The port count is narrowed to uint8_t.
    count = static_cast<uint8_t>(m_topology.Node(node).ports.size());
    return true;
}

bool VirtualHubPorts::Connection(platform::HubHandle hub, uint32_t port, platform::PortConnection& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int node = HubOf(hub);
    const bool portExists = node >= 0 && port >= 1 && port <= m_topology.Node(node).ports.size();
    const int device = portExists ? DeviceOn(node, port) : -1;
    bool ok = portExists;
    // Faults are taken even when the port does not exist. Any Fail fault among them fails the
    // query.
    for (const PortFault& fault : m_faults.Take(FactsFor(PortQuery::Connection, device))) {
        if (fault.kind == PortFaultKind::Fail) ok = false;
    }
    Log(PortQuery::Connection, node, port, ok);
    if (!ok) return false;
    out = platform::PortConnection{};
    out.port = port;
    // An empty port succeeds with a zeroed connection that carries only the port number.
    if (device < 0) return true;
    const std::vector<uint8_t> descriptor = m_descriptors.DeviceDescriptor(device, MaskRom(device));
    std::copy(descriptor.begin(), descriptor.end(), out.deviceDescriptor);
    out.currentConfiguration = 1;
    const uint16_t bcdUsb = m_descriptors.BcdUsb(device);
    // Speed follows bcdUSB: 0x0300 and up is super, 0x0200 and up is high, and anything lower is
    // full. For example, 0x0210 reports high speed.
    out.speed = bcdUsb >= 0x0300   ? platform::kSpeedSuper
                : bcdUsb >= 0x0200 ? platform::kSpeedHigh
                                   : platform::kSpeedFull;
    out.deviceIsHub = m_topology.Node(device).IsHub();
    // The device address reported is the topology index.
    out.deviceAddress = static_cast<uint16_t>(device);
    out.openPipes = 1;
    out.status = platform::kDeviceConnected;
    return true;
}

bool VirtualHubPorts::RequestDescriptor(platform::HubHandle hub, uint32_t port, const platform::UsbSetupPacket& setup,
                                        std::span<uint8_t> data, uint32_t& returned) {
    std::lock_guard<std::mutex> guard(m_lock);
    returned = 0;
    const int node = HubOf(hub);
    const int device = DeviceOn(node, port);
    // The hub driver refuses a request whose buffer cannot hold the length the setup asks for.
    if (data.size() < setup.length) {
        Log(PortQuery::Descriptor, node, port, false, setup, returned);
        return false;
    }
    // Transfer time passes on the virtual clock only when a device is present to answer.
    if (Present(device)) PassDeviceTime(m_dock.Settings().controlTransferMs);
    PortFaultFacts facts = FactsFor(PortQuery::Descriptor, device);
    // The setup's wValue holds the descriptor type in its high byte and the index in its low byte.
    facts.descriptorType = static_cast<uint8_t>(setup.value >> 8);
    facts.descriptorIndex = static_cast<uint8_t>(setup.value);
    std::optional<std::vector<uint8_t>> answer;
    // Only dock devices have descriptors; any other request is left without an answer and fails.
    if (device >= 0 && m_topology.Node(device).InDock())
        answer = m_descriptors.Descriptor(device, facts.descriptorType, facts.descriptorIndex, MaskRom(device));
    // A silent hub gives no answer to string descriptor requests.
    if (facts.descriptorType == kDescriptorString && Silent(device)) answer.reset();
    for (const PortFault& fault : m_faults.Take(facts)) {
        // Once a fault has removed the answer, the remaining taken faults are skipped; this break
        // leaves the loop, not the switch.
        if (!answer) break;
        switch (fault.kind) {
            case PortFaultKind::Fail: answer.reset(); break;
            case PortFaultKind::ShortReply:
                if (answer->size() > fault.value) answer->resize(fault.value);
                break;
            case PortFaultKind::SetByte:
                if (fault.offset < answer->size()) (*answer)[fault.offset] = static_cast<uint8_t>(fault.value);
                break;
            case PortFaultKind::LongName: break;
        }
    }
    if (answer) {
        // The reply is cut to what the setup asked for. For example, an 18-byte device descriptor
        // with setup.length 8 copies 8 bytes and returns 8.
        const size_t n = std::min(answer->size(), static_cast<size_t>(setup.length));
        std::copy_n(answer->begin(), n, data.begin());
        returned = static_cast<uint32_t>(n);
    }
    Log(PortQuery::Descriptor, node, port, answer.has_value(), setup, returned);
    return answer.has_value();
}

bool VirtualHubPorts::Connector(platform::HubHandle hub, uint32_t port, platform::PortConnector& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int node = HubOf(hub);
    bool ok = node >= 0 && port >= 1 && port <= m_topology.Node(node).ports.size();
    // For an invalid port no device is looked up, so the facts carry no device.
    for (const PortFault& fault : m_faults.Take(FactsFor(PortQuery::Connector, ok ? DeviceOn(node, port) : -1))) {
        if (fault.kind == PortFaultKind::Fail) ok = false;
    }
    Log(PortQuery::Connector, node, port, ok);
    if (!ok) return false;
    out = platform::PortConnector{};
    out.port = port;
    const UsbNode& n = m_topology.Node(node);
    // Every root-hub port is user-connectable. When `RootCompanion` names a companion port, the
    // companion hub is the root hub itself.
    if (n.kind == NodeKind::RootHub) {
        out.properties = platform::kPortUserConnectable;
        out.companionPort = m_topology.RootCompanion(static_cast<uint8_t>(port));
        if (out.companionPort != 0) out.companionHub = Widen(n.linkName);
        return true;
    }
    // A dock hub port is user-connectable only when no dock device is planned on it. Its companion
    // is the same port number on the twin hub side, if the twin has that many ports.
    if (!m_topology.DockDevicePlannedOn(node, static_cast<uint8_t>(port)))
        out.properties = platform::kPortUserConnectable;
    const int twin = m_topology.TwinNode(node);
    if (twin >= 0 && port <= m_topology.Node(twin).ports.size()) {
        out.companionPort = static_cast<uint16_t>(port);
        out.companionHub = Widen(m_topology.Node(twin).linkName);
    }
    return true;
}

bool VirtualHubPorts::Name(PortQuery query, platform::HubHandle hub, uint32_t port, std::wstring& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int node = HubOf(hub);
    const int device = DeviceOn(node, port);
    std::string name;
    bool ok = device >= 0;
    // ConnectionName succeeds only for a hub device and returns its link name; DriverKeyName
    // returns the driver key of any present device.
    if (ok && query == PortQuery::ConnectionName) {
        ok = m_topology.Node(device).IsHub();
        name = m_topology.Node(device).linkName;
    } else if (ok) {
        name = m_topology.Node(device).driverKey;
    }
    for (const PortFault& fault : m_faults.Take(FactsFor(query, device))) {
        if (fault.kind == PortFaultKind::Fail) ok = false;
        // A LongName fault pads the name with 'x' up to the fault's value. A name that is already
        // that long is left alone.
        if (fault.kind == PortFaultKind::LongName && name.size() < fault.value) name.resize(fault.value, 'x');
    }
    Log(query, node, port, ok);
    if (ok) out = Widen(name);
    return ok;
}

bool VirtualHubPorts::ConnectionName(platform::HubHandle hub, uint32_t port, std::wstring& out) {
    return Name(PortQuery::ConnectionName, hub, port, out);
}

bool VirtualHubPorts::DriverKeyName(platform::HubHandle hub, uint32_t port, std::wstring& out) {
    return Name(PortQuery::DriverKeyName, hub, port, out);
}

// --- The device tree ------------------------------------------------------------------------

std::vector<VirtualHubPorts::NodeInterface> VirtualHubPorts::Interfaces(int node) const {
    // A node can expose several interfaces: a hub interface for hubs, a device interface for dock
    // nodes, and a WinUSB interface for WinUSB functions.
    std::vector<NodeInterface> out;
    const UsbNode& n = m_topology.Node(node);
    if (n.IsHub()) out.push_back({platform::kUsbHubInterface, UsbTopology::InterfacePath(n.linkName)});
    if (n.InDock()) out.push_back({platform::kUsbDeviceInterface, UsbTopology::DeviceInterfacePath(n.instanceId)});
    if (n.kind == NodeKind::Function && m_topology.FunctionOf(node).winUsb)
        out.push_back({platform::kKvWinUsbInterface, UsbTopology::WinUsbInterfacePath(n.instanceId)});
    return out;
}

bool VirtualHubPorts::PresentInterfaces(const platform::Guid& interfaceClass,
                                        std::vector<platform::DeviceInterface>& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    out.clear();
    const std::vector<UsbNode>& nodes = m_topology.Nodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!Present(static_cast<int>(i))) continue;
        bool idRead = true;
        // A Fail fault on the instance ID read still lists the node's interfaces, but with an
        // empty instance ID. The listing itself always succeeds.
        for (const PortFault& fault : m_faults.Take(FactsFor(PortQuery::InstanceId, static_cast<int>(i)))) {
            if (fault.kind == PortFaultKind::Fail) idRead = false;
        }
        for (const NodeInterface& item : Interfaces(static_cast<int>(i))) {
            if (platform::SameGuid(item.interfaceClass, interfaceClass))
                out.push_back({item.path, idRead ? nodes[i].instanceId : std::string()});
        }
    }
    Order(out);
    return true;
}

bool VirtualHubPorts::InterfacesOf(const std::string& instanceId, const platform::Guid& interfaceClass,
                                   std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> guard(m_lock);
    paths.clear();
    const int node = m_topology.FindInstance(instanceId);
    // An unknown or absent device fails. A present one succeeds even when it has no interface of
    // the class asked for.
    if (!Present(node)) return false;
    for (const NodeInterface& item : Interfaces(node)) {
        if (platform::SameGuid(item.interfaceClass, interfaceClass)) paths.push_back(item.path);
    }
    return true;
}

bool VirtualHubPorts::Property(const std::string& instanceId, platform::DeviceProperty which, std::string& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int node = m_topology.FindInstance(instanceId);
    if (!Present(node)) return false;
    const UsbNode& n = m_topology.Node(node);
    switch (which) {
        case platform::DeviceProperty::DriverKey: out = n.driverKey; return true;
        case platform::DeviceProperty::LocationPaths: out = n.locationPath; return true;
        // The hardware ID follows the hub's current mask-ROM state, because the descriptor it is
        // read from does.
        case platform::DeviceProperty::HardwareId: out = HardwareId(m_topology, node, MaskRom(node)); return true;
        case platform::DeviceProperty::Service: return ServiceOf(node, out);
    }
    // Reached only for a property value that the switch does not list.
    return false;
}

bool VirtualHubPorts::ServiceOf(int node, std::string& out) const {
    const UsbNode& n = m_topology.Node(node);
    if (n.IsHub()) {
        out = kHubService;
        return true;
    }
    if (n.kind != NodeKind::Function) return false;
    const PortDevice& device = m_topology.FunctionOf(node);
    // An explicit service name wins; otherwise WinUSB functions report the WinUSB service. With
    // neither, the call fails, as it does for any node that is neither a hub nor a function.
    out = !device.service.empty() ? device.service : device.winUsb ? kWinUsbService : "";
    return !out.empty();
}

bool VirtualHubPorts::Locate(const std::string& instanceId, platform::DevNode& node) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int index = m_topology.FindInstance(instanceId);
    if (!Present(index)) return false;
    node = ToDevNode(index);
    return true;
}

bool VirtualHubPorts::Parent(platform::DevNode node, platform::DevNode& parent) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int index = static_cast<int>(node) - 1;
    // DevNode 0 maps to index -1 and is rejected, as is any index past the topology or any absent
    // node.
    if (index < 0 || static_cast<size_t>(index) >= m_topology.Nodes().size() || !Present(index)) return false;
    const int up = m_topology.Node(index).parent;
    // The topmost node has no parent, so this fails for it.
    if (up < 0) return false;
    parent = ToDevNode(up);
    return true;
}

bool VirtualHubPorts::InstanceId(platform::DevNode node, std::string& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int index = static_cast<int>(node) - 1;
    if (index < 0 || static_cast<size_t>(index) >= m_topology.Nodes().size() || !Present(index)) return false;
    out = m_topology.Node(index).instanceId;
    return true;
}

// --- Inspection -----------------------------------------------------------------------------

std::string VirtualHubPorts::HubInterfacePath(size_t hub, UsbSide side) const {
    // A hub side not in the topology gives an empty path.
    const int node = m_topology.HubNode(hub, side);
    return node < 0 ? std::string() : UsbTopology::InterfacePath(m_topology.Node(node).linkName);
}

std::string VirtualHubPorts::HubDriverKey(size_t hub, UsbSide side) const {
    const int node = m_topology.HubNode(hub, side);
    return node < 0 ? std::string() : m_topology.Node(node).driverKey;
}

size_t VirtualHubPorts::OpenHubHandles() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_open.size();
}

std::vector<PortRequestEntry> VirtualHubPorts::Requests() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

void VirtualHubPorts::ClearRequests() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.clear();
}

void VirtualHubPorts::InjectFault(const PortFault& fault) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults.Add(fault);
}

void VirtualHubPorts::ClearFaults() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults.Clear();
}

// --- Device setup and re-enumeration ---------------------------------------------------------

bool VirtualHubPorts::SetEnabled(const std::string& instanceId, bool enabled) {
    if (!SetEnabledQuietly(instanceId, enabled)) return false;
    // An empty touched set announces only the presence changes that the enable or disable caused.
    Announce({});
    return true;
}

bool VirtualHubPorts::SetEnabledQuietly(const std::string& instanceId, bool enabled) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int node = m_topology.FindInstance(instanceId);
    // Unknown instance IDs are refused. Repeating an enable or disable changes nothing, because
    // `m_disabled` is a set.
    if (node < 0) return false;
    if (enabled)
        m_disabled.erase(node);
    else
        m_disabled.insert(node);
    std::vector<ListEntry> on;
    std::vector<ListEntry> off;
    const std::vector<UsbNode>& nodes = m_topology.Nodes();
    // Each dock hub's bus state is recomputed from the disabled set alone, walking its parent
    // chain, and then pushed to the dock. Absence and connection are not considered here.
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].kind != NodeKind::Hub) continue;
        bool onBus = true;
        for (int n = static_cast<int>(i); n >= 0; n = nodes[static_cast<size_t>(n)].parent)
            onBus = onBus && m_disabled.count(n) == 0;
        (onBus ? on : off).push_back(ListEntry{nodes[i].hub, nodes[i].side});
    }
    m_dock.SetOnBus(on, true);
    m_dock.SetOnBus(off, false);
    return true;
}

bool VirtualHubPorts::IsEnabled(const std::string& instanceId) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const int node = m_topology.FindInstance(instanceId);
    return node >= 0 && m_disabled.count(node) == 0;
}

void VirtualHubPorts::Reenumerate(int node, std::optional<uint32_t> backAfterMs) {
    std::optional<uint64_t> back;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Without `backAfterMs` the absent entry holds no time, so the node stays off the bus
        // until something else clears it.
        if (backAfterMs) back = platform::Clock().TickMs() + *backAfterMs;
        m_absent[node] = back;
        // The generation and arrival counters rise on every re-enumeration, even when the node is
        // already absent.
        ++m_generations[node];
        m_arrivals[node] = ++m_lastArrival;
    }
    // The comeback goes on the timeline before anyone hears of the removal and moves the clock on.
    if (back) {
        // The weak pointer expires when this object is destroyed, so a comeback that fires later
        // announces nothing.
        AtDeviceTime(*back, [this, alive = std::weak_ptr<int>(m_alive)] {
            if (!alive.expired()) Announce({});
        });
    }
    // Announces the removal now: the node and everything below it are no longer present.
    Announce({});
}

uint32_t VirtualHubPorts::Generation(int node) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_generations.find(node);
    // A node never re-enumerated is at generation 0.
    return found == m_generations.end() ? 0 : found->second;
}

bool VirtualHubPorts::NodePresent(int node) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return Present(node);
}

// --- Announcements ---------------------------------------------------------------------------

void VirtualHubPorts::AnnounceTo(VirtualDeviceNotifications* notifications) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_notifications = notifications;
    // Presence is re-based when a listener attaches, so changes made before it attached are not
    // replayed to it.
    m_announced = PresentDockNodes();
}

std::set<int> VirtualHubPorts::PresentDockNodes() const {
    std::set<int> present;
    for (size_t i = 0; i < m_topology.Nodes().size(); ++i) {
        const int node = static_cast<int>(i);
        // Only dock nodes are tracked. The set is ordered by topology index.
        if (m_topology.Node(node).InDock() && Present(node)) present.insert(node);
    }
    return present;
}

std::set<int> VirtualHubPorts::Touched(std::optional<size_t> hub) const {
    std::set<int> touched;
    for (size_t i = 0; i < m_topology.Nodes().size(); ++i) {
        // A node is touched when it, or any ancestor, is a Hub-kind node of the given hub (of any
        // hub for nullopt). The walk stops at the first match.
        for (int n = static_cast<int>(i); n >= 0; n = m_topology.Node(n).parent) {
            const UsbNode& up = m_topology.Node(n);
            if (up.kind == NodeKind::Hub && (!hub || up.hub == *hub)) {
                touched.insert(static_cast<int>(i));
                break;
            }
        }
    }
    return touched;
}

void VirtualHubPorts::Announce(const std::set<int>& touched) {
    // The whole burst happens at one time: no other thread's wait moves the clock meanwhile.
    const ClockHold hold;
    struct Change {
        platform::DeviceEvent event;
        NodeInterface item;
    };
    std::vector<Change> changes;
    VirtualDeviceNotifications* notifications = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const std::set<int> now = PresentDockNodes();
        // Removals walk the last announced set in descending index order. A node is removed when
        // it was touched or is no longer present.
        for (auto node = m_announced.rbegin(); node != m_announced.rend(); ++node) {
            if (touched.count(*node) == 0 && now.count(*node) != 0) continue;
            for (const NodeInterface& item : Interfaces(*node))
                changes.push_back({platform::DeviceEvent::RemoveComplete, item});
        }
        for (int node : now) {
            // Arrivals walk the current set in ascending order, for nodes that were touched or are
            // newly present. A touched node that is still present therefore leaves and comes back
            // in the same burst.
            if (touched.count(node) == 0 && m_announced.count(node) != 0) continue;
            for (const NodeInterface& item : Interfaces(node)) changes.push_back({platform::DeviceEvent::Arrival, item});
        }
        m_announced = now;
        notifications = m_notifications;
    }
    // With no listener the presence state is still updated, so later announcements report only
    // newer changes.
    if (notifications == nullptr) return;
    // Delivery happens after `m_lock` is released but while the clock hold is still in place.
    for (const Change& change : changes) notifications->Announce(change.item.interfaceClass, change.event, change.item.path);
}

}  // namespace sim
