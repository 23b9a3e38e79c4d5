#pragma once
// The virtual dock with its hub ports and device tree installed beside the filter driver, and
// raw helpers that drive the hub driver and the tree through the platform interfaces.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DeviceTree.h"
#include "platform/HubPorts.h"
#include "sim/dock/DockFixture.h"
#include "sim/views/VirtualHubPorts.h"
#include "support/DockImages.h"

namespace docktest {

// A top hub (both sides on root port 3) with a second hub behind its port 2, a USB 3 only hub
// behind its port 3, and an SD card reader on the USB 2 side's port 4 of the second hub. Each hub
// runs the firmware in its bank A.
inline sim::DockDescription ThreeHubDock() {
    sim::DockDescription d;
    d.listSerial = 5;
    d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, TestPart()));
    d.hubs[0].rootPort = 3;
    d.hubs.push_back(sim::HubDescription::Twin(0x32, 0x22, TestPart()));
    d.hubs[1].parent = 0;
    d.hubs[1].parentPort = 2;
    d.hubs[1].strings.model = "6807";
    d.hubs[1].strings.chipCode = "5906";
    d.hubs[1].portDevices.push_back(sim::PortDevice::CardReader(4, "SD", 0x0123));
    d.hubs.push_back(sim::HubDescription::Usb3Only(0x33, TestPart()));
    d.hubs[2].parent = 0;
    d.hubs[2].parentPort = 3;
    testing_support::PlaceRunningFirmware(d);
    return d;
}

class PortsTest : public DockTest {
protected:
    void BuildPorts(const sim::DockDescription& description, const sim::DockModelSettings& settings = {}) {
        portsHost.reset();
        ports.reset();
        Build(description, settings);
        ports = std::make_unique<sim::VirtualHubPorts>(*dock);
        platform::Host h = platform::Current();
        h.hubPorts = ports.get();
        h.deviceTree = ports.get();
        portsHost.emplace(h);
    }

    std::vector<platform::DeviceInterface> Interfaces(const platform::Guid& cls) {
        std::vector<platform::DeviceInterface> out;
        EXPECT_TRUE(platform::DeviceTree().PresentInterfaces(cls, out));
        return out;
    }

    // The reply of a descriptor request of `length` bytes; nothing when it failed.
    std::optional<std::vector<uint8_t>> Descriptor(platform::HubHandle hub, uint32_t port, uint16_t value,
                                                   uint16_t length) {
        platform::UsbSetupPacket setup;
        setup.requestType = 0x80;
        setup.request = 6;
        setup.value = value;
        setup.length = length;
        std::vector<uint8_t> data(length, 0xEE);
        uint32_t returned = 0;
        if (!platform::HubPorts().RequestDescriptor(hub, port, setup, data, returned)) return std::nullopt;
        data.resize(returned);
        return data;
    }

    std::unique_ptr<sim::VirtualHubPorts> ports;
    std::optional<platform::ScopedHost> portsHost;
};

inline std::string LowerPath(const std::string& link) {
    std::string path = "\\\\?\\" + link;
    for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path;
}

// Narrow text of a wide name (the dock's names are ASCII).
inline std::string Narrow(const std::wstring& wide) { return std::string(wide.begin(), wide.end()); }

}  // namespace docktest
