#include "dockupdate/DockHost.h"

#include "sim/host/ScriptedProcessLauncher.h"
#include "sim/host/VirtualClock.h"
#include "sim/host/VirtualDeviceNotifications.h"
#include "sim/views/VirtualDeviceSetup.h"
#include "sim/dock/VirtualDock.h"
#include "sim/views/VirtualHubPorts.h"
#include "sim/host/VirtualOs.h"
#include "sim/host/VirtualDriverStore.h"
#include "sim/host/VirtualPowerPlan.h"
#include "sim/host/VirtualProcesses.h"
#include "sim/host/VirtualRegistry.h"
#include "sim/host/VirtualServices.h"
#include "sim/views/VirtualWinUsb.h"

namespace dockupdate {
namespace {

// A bounded wait on the virtual clock (the device-change listener's end when the dialog stops it)
// first gives the other threads this much real time to satisfy it; without it, a listener thread
// not yet scheduled when it is stopped counts as one that never ended, and its 5 s bound is
// added to the modelled time, once for every later stop as well.
constexpr uint32_t kRealGraceMs = 200;

}  // namespace

struct DockHost::Parts {
    Parts(const sim::DockDescription& description, const sim::DockModelSettings& settings)
        : dock(description, settings), ports(dock), setup(ports), winUsb(dock, ports) {
        clock.SetRealGraceMs(kRealGraceMs);
        ports.AnnounceTo(&notifications);
        plan.Install(launcher, os.settings.systemDirectory);
        // The class filter driver as its product installation leaves it: the tool neither
        // installs nor removes it.
        registry.SetRedirect32(os.settings.wow64);
        driverStore.Install();
    }

    sim::VirtualClock clock;
    sim::VirtualOs os;
    sim::VirtualServices services;
    sim::VirtualRegistry registry;
    sim::ScriptedProcessLauncher launcher;
    sim::VirtualPowerPlan plan;
    sim::VirtualDriverStore driverStore{registry, services, launcher, os};
    sim::VirtualProcesses processes;
    sim::VirtualDock dock;
    sim::VirtualHubPorts ports;
    sim::VirtualDeviceSetup setup;
    sim::VirtualWinUsb winUsb;
    sim::VirtualDeviceNotifications notifications;
};

DockHost::DockHost(const sim::DockDescription& dock, const sim::DockModelSettings& settings)
    : m_parts(std::make_unique<Parts>(dock, settings)) {}
DockHost::~DockHost() = default;

sim::VirtualClock& DockHost::Clock() { return m_parts->clock; }
sim::VirtualDock& DockHost::Dock() { return m_parts->dock; }
sim::VirtualOs& DockHost::Os() { return m_parts->os; }
DockHost::PowerPlanState DockHost::PowerPlan() const {
    return {m_parts->plan.Ac(), m_parts->plan.Dc(), m_parts->plan.Changes()};
}

platform::Host DockHost::Host() {
    platform::Host host;
    host.clock = &m_parts->clock;
    host.os = &m_parts->os;
    host.services = &m_parts->services;
    host.registry = &m_parts->registry;
    host.processes = &m_parts->launcher;
    host.runningProcesses = &m_parts->processes;
    host.windows = &m_parts->processes;
    host.devices = &m_parts->dock;
    host.hubPorts = &m_parts->ports;
    host.deviceTree = &m_parts->ports;
    host.deviceSetup = &m_parts->setup;
    host.winUsb = &m_parts->winUsb;
    host.notifications = &m_parts->notifications;
    return host;
}

}  // namespace dockupdate
