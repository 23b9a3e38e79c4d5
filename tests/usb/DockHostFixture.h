#pragma once
// The whole virtual host around a dock: the clock, OS facts, scripted processes with the power
// plan behind the system's power-configuration tool (which feeds the dock its selective-suspend
// state), the filter driver, the hub driver and device
// tree, device setup and WinUSB. The process-wide WinUSB table and power manager are released
// while the host is still installed.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "PortDockFixture.h"
#include "platform/Host.h"
#include "sim/host/ScriptedProcessLauncher.h"
#include "sim/host/VirtualClock.h"
#include "sim/views/VirtualDeviceSetup.h"
#include "sim/dock/VirtualDock.h"
#include "sim/views/VirtualHubPorts.h"
#include "sim/host/VirtualOs.h"
#include "sim/host/VirtualPowerPlan.h"
#include "sim/views/VirtualWinUsb.h"
#include "support/DockImages.h"
#include "support/PdImageBuilder.h"
#include "usb/PowerManagerUsbHub.h"
#include "usb/WinUsbDevices.h"

namespace usb_test {

// A Power Delivery controller of the Billboard kind whose bank 0 holds firmware `version`.
inline sim::PdControllerDescription BillboardPd(uint16_t version) {
    sim::PdControllerDescription pd;
    pd.updateMethod = 0;
    pd.controllers[0].bank0 = testing_support::PdImageBuilder().SizeKb(32).Version(version).Build();
    return pd;
}

// The test dock (see TestDock) with the Billboard function on the top hub's USB 2 side's port 4
// and a Power Delivery controller behind that hub. Among it, foreign hubs: one answering no vendor
// string (root port 5), a skipped Intel hub (root port 6) and one whose identity carries a
// trailing blank (root port 7).
inline sim::DockDescription DockAmongForeignHubs() {
    sim::DockDescription d = TestDock();
    d.hubs[0].pd = BillboardPd(0x0102);
    d.hubs[0].portDevices.push_back(sim::PortDevice::Billboard(4, "{7D0C4A52-3E19-4B8F-9A61-000000000000}", 0x0102));

    sim::HubDescription foreign = sim::HubDescription::Twin(0x34, 0x24, Part());
    foreign.rootPort = 5;
    foreign.strings.identity.clear();
    foreign.usb3->vid = foreign.usb2->vid = 0x05E3;
    d.hubs.push_back(foreign);
    sim::HubDescription intel = sim::HubDescription::Usb2Only(0x25, Part());
    intel.rootPort = 6;
    intel.usb2->vid = 0x8087;
    intel.usb2->pid = 0x0024;
    d.hubs.push_back(intel);
    sim::HubDescription blank = sim::HubDescription::Twin(0x36, 0x26, Part());
    blank.rootPort = 7;
    blank.strings.identity = "KV 3.1 Hub ";
    d.hubs.push_back(blank);
    return d;
}

class DockHostTest : public ::testing::Test {
protected:
    void Build(const sim::DockDescription& description, sim::DockModelSettings settings = {}) {
        Release();
        dock = std::make_unique<sim::VirtualDock>(description, settings);
        ports = std::make_unique<sim::VirtualHubPorts>(*dock);
        setup = std::make_unique<sim::VirtualDeviceSetup>(*ports);
        winUsb = std::make_unique<sim::VirtualWinUsb>(*dock, *ports);
        launcher = std::make_unique<sim::ScriptedProcessLauncher>();
        plan = std::make_unique<sim::VirtualPowerPlan>();
        plan->Install(*launcher, os.settings.systemDirectory);
        plan->FeedSelectiveSuspend([d = dock.get()](bool allowed) { d->SetSelectiveSuspendAllowed(allowed); });
        platform::Host h;
        h.clock = &clock;
        h.os = &os;
        h.processes = launcher.get();
        h.devices = dock.get();
        h.hubPorts = ports.get();
        h.deviceTree = ports.get();
        h.deviceSetup = setup.get();
        h.winUsb = winUsb.get();
        host.emplace(h);
        kvi::PowerManagerUsbHub::ResetInstance();
    }

    void TearDown() override { Release(); }

    void Release() {
        if (!host) return;
        kvi::CloseWinUsbDevices();
        kvi::PowerManagerUsbHub::ResetInstance();
        host.reset();
    }

    void UseWindows(uint32_t major, uint32_t minor) {
        os.settings.version = platform::OsVersion{platform::kPlatformNt, major, minor, 7601};
        kvi::PowerManagerUsbHub::ResetInstance();
    }

    const sim::UsbTopology& Tree() const { return ports->Topology(); }
    std::string HubId(size_t hub, sim::UsbSide side) const {
        return Tree().Node(Tree().HubNode(hub, side)).instanceId;
    }
    std::string FunctionId(size_t hub, sim::UsbSide side, uint8_t port) const {
        return Tree().Node(Tree().FunctionNode(hub, side, port)).instanceId;
    }

    sim::VirtualClock clock;
    sim::VirtualOs os;
    std::unique_ptr<sim::ScriptedProcessLauncher> launcher;
    std::unique_ptr<sim::VirtualPowerPlan> plan;
    std::unique_ptr<sim::VirtualDock> dock;
    std::unique_ptr<sim::VirtualHubPorts> ports;
    std::unique_ptr<sim::VirtualDeviceSetup> setup;
    std::unique_ptr<sim::VirtualWinUsb> winUsb;
    std::optional<platform::ScopedHost> host;
};

}  // namespace usb_test
