#pragma once
// A virtual dock installed as the platform's device port on a virtual clock, with the driver
// opened and the device list read through the wire, as the tool would.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "DockWire.h"
#include "platform/Host.h"
#include "sim/dock/VirtualDock.h"
#include "sim/host/VirtualClock.h"
#include "support/DockImages.h"

namespace docktest {

// A 2 MB part; its 4 KB sector erase takes 50 ms and its chip erase 4000 ms.
inline sim::SpiFlashPart TestPart() { return sim::SpiFlashPart::Typical("test part", 0xC8, 0x40, 0x15, 0x200000); }

struct WireRecord {
    uint32_t handle;
    uint16_t type, vid, pid, bcdDevice, bcdUsb;
};

class DockTest : public ::testing::Test {
protected:
    void Build(const sim::DockDescription& description, const sim::DockModelSettings& settings = {}) {
        host.reset();
        dock = std::make_unique<sim::VirtualDock>(description, settings);
        platform::Host h;
        h.clock = &clock;
        h.devices = dock.get();
        host.emplace(h);
        port = platform::Devices().Open(dockwire::kDriverName);
        ASSERT_NE(port, platform::kInvalidDevice);
        Enumerate();
    }

    // One twin hub (USB 3 handle 0x31, USB 2 handle 0x21) with the test part, running the firmware
    // in its bank B (0x10000 on); the first 64 KB, where the flash tests work, are blank.
    void BuildOneHub(const sim::DockModelSettings& settings = {}, uint8_t flashStatus = 0) {
        sim::DockDescription d;
        d.listSerial = 7;
        d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, TestPart()));
        d.hubs[0].flashStatus = flashStatus;
        testing_support::PlaceRunningFirmware(d.hubs[0], sim::BootBank::B);
        Build(d, settings);
    }

    // Reads the device list through the wire; keeps its serial number and records.
    void Enumerate() {
        dockwire::Result count = dockwire::Query(platform::Devices(), port, dockwire::kGetDeviceNum, 23);
        ASSERT_TRUE(count.ok);
        const uint32_t n = dockwire::Get32(count.buffer, 4);
        dockwire::Result list = dockwire::Query(platform::Devices(), port, dockwire::kEnumDevices, 8 + 15 * n);
        ASSERT_TRUE(list.ok);
        serial = dockwire::Get32(list.buffer, 0);
        records.clear();
        for (uint32_t i = 0; i < n; ++i) {
            const size_t at = 8 + 15 * i;
            records.push_back({dockwire::Get32(list.buffer, at), dockwire::Get16(list.buffer, at + 4),
                               dockwire::Get16(list.buffer, at + 6), dockwire::Get16(list.buffer, at + 8),
                               dockwire::Get16(list.buffer, at + 10), dockwire::Get16(list.buffer, at + 12)});
        }
    }

    dockwire::Result SendTo(uint32_t handle, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                          uint16_t length, const std::vector<uint8_t>& data = {}) {
        return dockwire::Call(platform::Devices(), port, dockwire::kUsbRequest,
                              dockwire::Frame(serial, handle, type, request, value, index, length, data));
    }
    // To the first record of the list (hub 0's USB 3 side in the default order).
    dockwire::Result Send(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                          const std::vector<uint8_t>& data = {}) {
        return SendTo(records.at(0).handle, type, request, value, index, length, data);
    }

    // The hub's flash requests with the classic codes.
    dockwire::Result EnterIsp(uint8_t opcode = 0) { return Send(0x40, 0x81, static_cast<uint16_t>(opcode << 8 | 1), 0, 0); }
    dockwire::Result LeaveIsp() { return Send(0x40, 0x81, 0, 0, 0); }
    uint8_t ReadStatus() {
        dockwire::Result r = Send(0xC0, 0x82, 0x0502, 0, 1);
        EXPECT_TRUE(r.ok);
        return r.ok ? r.buffer[16] : 0xEE;
    }
    std::vector<uint8_t> ReadFlash(uint32_t address, uint16_t n) {
        dockwire::Result r = Send(0xC0, 0x82, static_cast<uint16_t>((address >> 16) << 12),
                                  static_cast<uint16_t>(address & 0xFFFF), n);
        EXPECT_TRUE(r.ok) << "error " << r.error;
        return dockwire::Data(r);
    }
    dockwire::Result WriteFlash(uint32_t address, const std::vector<uint8_t>& data) {
        return Send(0x40, 0x83, static_cast<uint16_t>((address >> 16) << 12), static_cast<uint16_t>(address & 0xFFFF),
                    static_cast<uint16_t>(data.size()), data);
    }
    // The 4 KB sector erase with the address code of its 64 KB block and sector.
    dockwire::Result EraseSector(uint32_t address) {
        const uint16_t code = static_cast<uint16_t>(0x100 | (((address >> 12) & 0xF) << 4) | (address >> 16));
        return Send(0x40, 0x83, 0x2001, code, 0);
    }
    // Watches the flash's busy bit every millisecond of virtual time (on the chip, so that no
    // transfer time is counted); the time until it cleared.
    uint64_t WaitReadyMs(size_t hub = 0) {
        const uint64_t start = clock.TickMs();
        while (Flash(hub).Busy() && clock.TickMs() - start < 60000) clock.Advance(1);
        return clock.TickMs() - start;
    }

    sim::SpiFlash& Flash(size_t hub = 0) { return *dock->Hub(hub).Flash(); }

    sim::VirtualClock clock;
    std::unique_ptr<sim::VirtualDock> dock;
    std::optional<platform::ScopedHost> host;
    platform::DeviceHandle port = platform::kInvalidDevice;
    uint32_t serial = 0;
    std::vector<WireRecord> records;
};

}  // namespace docktest
