#pragma once
// The whole virtual host around one or more docks, as the device agent meets it: the filter
// driver (installed: its services exist), the running processes (none) and their windows, the hub driver and device tree, device setup, WinUSB, a
// power plan behind the power tool, a registry, device-change broadcasts, a virtual clock, a scratch working directory with
// "KVHub.ini" and the versioned flash-part table, a fixed GUID source and a scripted user. Every
// process-wide object is made afresh for each dock and released while the host is installed.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "agent/DeviceAgent.h"
#include "agent/IspCtrlManager.h"
#include "agent/KvDeviceManager.h"
#include "agent/TargetDeviceChecker.h"
#include "agent/TargetFirmwareChecker.h"
#include "core/HubIniSetting.h"
#include "core/Log.h"
#include "engine/IspEx.h"
#include "platform/Host.h"
#include "programmers/hub/FlashTable.h"
#include "programmers/hub/HubDockFixture.h"
#include "programmers/hub/HubFwParser.h"
#include "programmers/hub/HubUpdateDock.h"
#include "sim/dock/VirtualDock.h"
#include "sim/host/ScriptedProcessLauncher.h"
#include "sim/host/ScriptedUserInterface.h"
#include "sim/host/VirtualClock.h"
#include "sim/host/VirtualDeviceNotifications.h"
#include "sim/host/VirtualOs.h"
#include "sim/host/VirtualPowerPlan.h"
#include "sim/host/VirtualProcesses.h"
#include "sim/host/VirtualRegistry.h"
#include "sim/host/VirtualServices.h"
#include "sim/views/VirtualDeviceSetup.h"
#include "sim/views/VirtualHubPorts.h"
#include "sim/views/VirtualWinUsb.h"
#include "support/CapturedConsole.h"
#include "support/DockImages.h"
#include "support/FixedGuidSource.h"
#include "support/ProcessWideObjects.h"
#include "support/ScratchFolder.h"
#include "usb/PowerManagerUsbHub.h"
#include "usb/WinUsbDevices.h"

namespace agent_test {

// A twin hub of `chip` ("6807"/"5906" is series 4) on root port `rootPort` running `version` from
// its flash.
inline sim::HubDescription Hub(const hubupdate::Chip& chip, uint8_t rootPort, uint16_t version, uint32_t usb3Handle,
                               uint32_t usb2Handle) {
    sim::HubDescription hub = sim::HubDescription::Twin(usb3Handle, usb2Handle, hubupdate::Part());
    hub.rootPort = rootPort;
    hub.strings.model = chip.model;
    hub.strings.chipCode = chip.code;
    hub.strings.bonding = chip.bonding;
    hub.usb2->bcdDevice = hub.usb3->bcdDevice = version;
    testing_support::PlaceRunningFirmware(hub, sim::BootBank::A);
    return hub;
}

class AgentDockTest : public ::testing::Test {
protected:
    AgentDockTest() : m_files(m_scratch.Path() + "work", m_scratch.Path("prog.exe")) {
        m_scratch.Write("work/.keep", "");
    }
    ~AgentDockTest() override { Release(); }

    // Writes a file into the working directory.
    void WorkFile(const std::string& name, const std::string& text) { m_scratch.Write("work/" + name, text); }

    void Build(const sim::DockDescription& description, const std::string& ini = "",
               sim::DockModelSettings settings = {}) {
        Release();
        // The settings file lies in the working directory and beside the program, where the tool
        // looks for it; its log echoes nothing on standard output.
        const std::string settingsText = "[KVHub]\r\n" + ini + "\r\n[Log]\r\nDebugLevel=0x80010000\r\n";
        WorkFile("KVHub.ini", settingsText);
        m_scratch.Write("KVHub.ini", settingsText);
        WorkFile("KvFlash_v1.fl", "[Flash]\nP000=" + hubdock::Fields(hubupdate::PartRecord()) + "\n");
        dock = std::make_unique<sim::VirtualDock>(description, settings);
        ports = std::make_unique<sim::VirtualHubPorts>(*dock);
        setup = std::make_unique<sim::VirtualDeviceSetup>(*ports);
        winUsb = std::make_unique<sim::VirtualWinUsb>(*dock, *ports);
        ports->AnnounceTo(&notifications);
        plan.Install(launcher, os.settings.systemDirectory);
        plan.FeedSelectiveSuspend([d = dock.get()](bool allowed) { d->SetSelectiveSuspendAllowed(allowed); });
        services.Add("kvusbflt");
        services.Add("KvUsbFltService");
        platform::Host h = testing_support::FilesHost(m_files);
        h.clock = &clock;
        h.os = &os;
        h.services = &services;
        h.registry = &registry;
        h.processes = &launcher;
        h.runningProcesses = &running;
        h.windows = &running;
        h.devices = dock.get();
        h.hubPorts = ports.get();
        h.deviceTree = ports.get();
        h.deviceSetup = setup.get();
        h.winUsb = winUsb.get();
        h.guids = &guids;
        h.ui = &user;
        h.console = &console;
        h.notifications = &notifications;
        host.emplace(h);
        ResetSingletons();
        LogSettings quiet;
        quiet.debugLevel = 0x80010000u;
        LogConfigure(quiet, "KVHub.ini");
        agent = std::make_unique<kvi::DeviceAgent>();
    }

    void Release() {
        if (!host) return;
        agent.reset();
        ResetSingletons();
        host.reset();
        LogResetForTest();
    }

    static void ResetSingletons() { testing_support::ReleaseProcessWideObjects(); }

    // Scans hubs with `filter` into `list`.
    kvi::Result Scan(kvi::DeviceList& list, kvi::DeviceFilter filter = {}) { return agent->Scan(filter, list); }

    std::wstring WriteImage(const std::string& name, const std::vector<uint8_t>& bytes) {
        WorkFile(name, std::string(bytes.begin(), bytes.end()));
        const std::string path = m_scratch.Path("work\\" + name);
        return std::wstring(path.begin(), path.end());
    }

    testing_support::ScratchFolder m_scratch;
    testing_support::RebasedFileSystem m_files;
    sim::VirtualClock clock;
    sim::VirtualOs os;
    sim::VirtualServices services;
    sim::VirtualRegistry registry;
    sim::ScriptedProcessLauncher launcher;
    sim::VirtualProcesses running;
    sim::VirtualPowerPlan plan;
    testing_support::FixedGuidSource guids;
    sim::ScriptedUserInterface user;
    testing_support::CapturedConsole console;
    sim::VirtualDeviceNotifications notifications;
    std::unique_ptr<sim::VirtualDock> dock;
    std::unique_ptr<sim::VirtualHubPorts> ports;
    std::unique_ptr<sim::VirtualDeviceSetup> setup;
    std::unique_ptr<sim::VirtualWinUsb> winUsb;
    std::optional<platform::ScopedHost> host;
    std::unique_ptr<kvi::DeviceAgent> agent;
};

}  // namespace agent_test
