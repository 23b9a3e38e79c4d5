#pragma once
// A virtual dock installed as the host's hub driver and device tree (and its filter driver) on a
// virtual clock, for the port queries and the hub discovery.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/DeviceTree.h"
#include "platform/Host.h"
#include "platform/HubPorts.h"
#include "sim/dock/VirtualDock.h"
#include "sim/host/VirtualClock.h"
#include "sim/views/VirtualHubPorts.h"
#include "support/DockImages.h"

namespace usb_test {

inline sim::SpiFlashPart Part() { return sim::SpiFlashPart::Typical("test part", 0xC8, 0x40, 0x15, 0x200000); }

// A top hub (both sides on root port 2) with a 6807 hub behind its port 1 that carries an SD and a
// SIM card reader on its USB 2 side, and a USB 3 only hub behind its port 3. Each hub runs the
// firmware in its bank A.
inline sim::DockDescription TestDock() {
    sim::DockDescription d;
    d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, Part()));
    d.hubs[0].rootPort = 2;
    d.hubs[0].strings.firmware = "TOP FW 1.2";
    d.hubs[0].strings.kvPd = true;
    d.hubs.push_back(sim::HubDescription::Twin(0x32, 0x22, Part()));
    d.hubs[1].parent = 0;
    d.hubs[1].parentPort = 1;
    d.hubs[1].strings.staticVersion = '2';
    d.hubs[1].strings.chipCode = "5906";
    d.hubs[1].strings.model = "6807";
    d.hubs[1].strings.firmware = "READER FW";
    d.hubs[1].portDevices.push_back(sim::PortDevice::CardReader(3, "SD", 0x0105));
    d.hubs[1].portDevices.push_back(sim::PortDevice::CardReader(4, "SC", 0x0106));
    d.hubs.push_back(sim::HubDescription::Usb3Only(0x33, Part()));
    d.hubs[2].parent = 0;
    d.hubs[2].parentPort = 3;
    d.hubs[2].strings.identity = "CY 3.1 Hub";
    testing_support::PlaceRunningFirmware(d);
    return d;
}

class PortDockTest : public ::testing::Test {
protected:
    void Build(const sim::DockDescription& description) {
        host.reset();
        ports.reset();
        dock = std::make_unique<sim::VirtualDock>(description);
        ports = std::make_unique<sim::VirtualHubPorts>(*dock);
        platform::Host h;
        h.clock = &clock;
        h.devices = dock.get();
        h.hubPorts = ports.get();
        h.deviceTree = ports.get();
        host.emplace(h);
    }

    const sim::UsbTopology& Tree() const { return ports->Topology(); }
    const sim::UsbNode& HubNode(size_t hub, sim::UsbSide side) const {
        return Tree().Node(Tree().HubNode(hub, side));
    }
    // The hub interface path of the parent of a hub side, and the port the side hangs on.
    std::string ParentPath(size_t hub, sim::UsbSide side) const {
        return sim::UsbTopology::InterfacePath(Tree().Node(HubNode(hub, side).parent).linkName);
    }
    uint32_t PortOf(size_t hub, sim::UsbSide side) const { return HubNode(hub, side).port; }

    sim::VirtualClock clock;
    std::unique_ptr<sim::VirtualDock> dock;
    std::unique_ptr<sim::VirtualHubPorts> ports;
    std::optional<platform::ScopedHost> host;
};

}  // namespace usb_test
