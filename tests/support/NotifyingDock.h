#pragma once
// A dock of one twin hub with the Billboard/Power Delivery function on its USB 2 side's port 4,
// installed on a virtual clock with its device tree, WinUSB and the host's device-change
// broadcasts, which the dock's bus events feed.
#include <memory>
#include <string>
#include <vector>

#include "platform/DeviceTree.h"
#include "platform/Host.h"
#include "platform/WinUsb.h"
#include "sim/dock/VirtualDock.h"
#include "sim/host/VirtualClock.h"
#include "sim/host/VirtualDeviceNotifications.h"
#include "sim/views/VirtualHubPorts.h"
#include "sim/views/VirtualWinUsb.h"
#include "support/DockImages.h"
#include "support/PdImageBuilder.h"

namespace testing_support {

inline sim::DockDescription BillboardDock() {
    sim::DockDescription d;
    d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, sim::SpiFlashPart::Typical("part", 0xC8, 0x40, 0x15, 0x200000)));
    d.hubs[0].rootPort = 2;
    sim::PdControllerDescription pd;
    pd.updateMethod = 0;
    pd.controllers[0].bank0 = PdImageBuilder().SizeKb(32).Version(0x0102).Build();
    d.hubs[0].pd = pd;
    d.hubs[0].portDevices.push_back(sim::PortDevice::Billboard(4, "{7D0C4A52-3E19-4B8F-9A61-000000000000}", 0x0102));
    PlaceRunningFirmware(d);
    return d;
}

class NotifyingDock {
public:
    explicit NotifyingDock(const sim::DockDescription& description = BillboardDock())
        : dock(description), ports(dock), winUsb(dock, ports) {
        ports.AnnounceTo(&notifications);
    }

    platform::Host Host() {
        platform::Host h;
        h.clock = &clock;
        h.devices = &dock;
        h.hubPorts = &ports;
        h.deviceTree = &ports;
        h.winUsb = &winUsb;
        h.notifications = &notifications;
        return h;
    }

    // The Billboard function's software reset into bank 0, as a WinUSB control transfer.
    bool ResetPdFunction() {
        std::vector<platform::DeviceInterface> found;
        if (!platform::DeviceTree().PresentInterfaces(platform::kKvWinUsbInterface, found) || found.empty())
            return false;
        const platform::WinUsbFile file = platform::WinUsb().OpenFile(found[0].path);
        const platform::WinUsbHandle handle = platform::WinUsb().Initialize(file);
        platform::UsbSetupPacket setup;
        setup.requestType = 0x40;
        setup.request = 0x83;
        setup.value = 0x0205;
        uint32_t transferred = 0;
        const bool ok = platform::WinUsb().ControlTransfer(handle, setup, {}, transferred);
        platform::WinUsb().Free(handle);
        platform::WinUsb().CloseFile(file);
        return ok;
    }

    sim::VirtualClock clock;
    sim::VirtualDock dock;
    sim::VirtualHubPorts ports;
    sim::VirtualWinUsb winUsb;
    sim::VirtualDeviceNotifications notifications;
};

}  // namespace testing_support
