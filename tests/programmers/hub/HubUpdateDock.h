#pragma once
// A dock hub of a chosen chip behind the whole virtual host: the filter driver, the hub ports and
// device tree, a virtual clock, a scratch working directory with the versioned flash-part table
// and "KVHub.ini", a fixed GUID source and a scripted user. The hub boots what its flash holds.
// The device record is found as the tool finds it: through the hub-port discovery, and its hub is
// made the engine's current one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/HubIniSetting.h"
#include "core/Log.h"
#include "engine/IspEx.h"
#include "platform/Host.h"
#include "programmers/hub/FlashTable.h"
#include "programmers/hub/HubDockFixture.h"
#include "programmers/hub/HubFwParser.h"
#include "programmers/ImageTestHost.h"
#include "sim/dock/VirtualDock.h"
#include "sim/host/ScriptedUserInterface.h"
#include "sim/host/VirtualClock.h"
#include "sim/views/DockHidView.h"
#include "sim/views/VirtualHubPorts.h"
#include "support/HubImageBuilder.h"
#include "support/ScratchFolder.h"
#include "usb/HubToolStrings.h"
#include "usb/KvDevice.h"

namespace hubupdate {

using Bytes = std::vector<uint8_t>;

// The chip of the dock's hub, as its vendor strings name it.
struct Chip {
    std::string model;
    std::string code;
    char bonding = '8';
};
inline Chip Series4() { return {"6807", "5906"}; }
inline Chip Series5() { return {"6445", "5924"}; }
inline Chip Series0() { return {"6431", "5871"}; }

// A 1 MB part with 256-byte pages (unless said otherwise), and the table record that describes it.
inline sim::SpiFlashPart Part(uint32_t pageSize = 256) {
    sim::SpiFlashPart part = sim::SpiFlashPart::Typical("dock part", 0xEF, 0x40, 0x14, 0x100000);
    part.pageSize = pageSize;
    return part;
}
inline kvi::FlashRecord PartRecord() { return hubdock::TypicalRecord(0xEF, 0x40, 0x14, 0x82, 1, 1); }

// What the update reported through the callback record.
using Events = hubdock::Events;

// The GUID bytes the fixed GUID source gives (Data1 to Data3 little-endian, then Data4).
inline Bytes FixedGuidBytes() {
    return {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
}

// Where a hub image of one family carries what the update patches.
struct PatchPlaces {
    size_t containerId;  // 16 bytes
    size_t stringBlock;  // S: the board's chip identification goes to S + 2 to S + 14, the tool
                         // identification to S + 33 to S + 39, the date to S + 52 to S + 63
};
inline PatchPlaces Family0() { return {419, 506}; }
inline PatchPlaces Family4() { return {448, 544}; }
inline PatchPlaces Family5() { return {480, 592}; }

// A hub image as the newer path writes it to a board: the fixed GUID as container ID, the board's
// static-string characters 1 to 13 (`chip`), tool identification "12", four zero bytes, "0", the
// virtual clock's date "202601010800", `option` at size - 3 and the checksum (big-endian sum of
// every byte before it) at size - 2. `size` is the bank image's size.
inline Bytes Patched(Bytes image, const PatchPlaces& at, const std::string& chip, uint8_t option, size_t size) {
    auto put = [&image](size_t offset, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), image.begin() + offset);
    };
    put(at.containerId, FixedGuidBytes());
    put(at.stringBlock + 2, Bytes(chip.begin(), chip.end()));
    put(at.stringBlock + 33, {'1', '2', 0, 0, 0, 0, '0'});
    const std::string date = "202601010800";
    put(at.stringBlock + 52, Bytes(date.begin(), date.end()));
    image[size - 3] = option;
    const uint16_t sum = testing_support::HubImageBuilder::Sum(image, size - 2);
    image[size - 2] = static_cast<uint8_t>(sum >> 8);
    image[size - 1] = static_cast<uint8_t>(sum);
    return image;
}

// A series-0 hub with a slave hub behind its I2C bridge, both flashes the dock part.
inline sim::HubDescription SlaveHubBoard() {
    sim::HubDescription hub = sim::HubDescription::Twin(0x31, 0x21, Part());
    hub.strings.model = Series0().model;
    hub.strings.chipCode = Series0().code;
    hub.slaveHubFlash = Part();
    return hub;
}

// A versioned flash-part table of `records` copies of `record`.
inline std::string VersionedTable(const kvi::FlashRecord& record, size_t records) {
    std::string table = "[Flash]\n";
    for (size_t i = 0; i < records; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "P%03zu=", i);
        table += key + hubdock::Fields(record) + "\n";
    }
    return table;
}

class HubUpdateTest : public ::testing::Test {
protected:
    HubUpdateTest() : m_files(m_scratch.Path() + "work", m_scratch.Path("prog.exe")) {}
    ~HubUpdateTest() override {
        ResetSingletons();
        host.reset();
        ports.reset();
        LogResetForTest();
    }

    // The dock with one twin hub of `chip`; `ini` the lines of section "KVHub".
    void Build(const Chip& chip, const std::string& ini = "", const sim::SpiFlashPart& part = Part(),
               sim::HubBankChoice choice = sim::HubBankChoice::HigherVersion) {
        sim::HubDescription hub = sim::HubDescription::Twin(0x31, 0x21, part);
        hub.strings.model = chip.model;
        hub.strings.chipCode = chip.code;
        hub.strings.bonding = chip.bonding;
        sim::DockModelSettings settings = modelSettings;
        settings.hubBankChoice = choice;
        BuildHub(hub, ini, settings);
    }

    // The dock with the one hub `hub` (its flash status set from flashStatus), modelled by
    // modelSettings or by `settings`.
    void BuildHub(const sim::HubDescription& hub, const std::string& ini) { BuildHub(hub, ini, modelSettings); }
    void BuildHub(sim::HubDescription hub, const std::string& ini, const sim::DockModelSettings& settings) {
        m_scratch.Write("work/KVHub.ini", "[KVHub]\r\n" + ini + "\r\n");
        m_scratch.Write("work/KvFlash_v1.fl", "[Flash]\nP000=" + hubdock::Fields(partRecord) + "\n");
        ResetSingletons();
        host.reset();
        ports.reset();
        hidView.reset();
        sim::DockDescription d;
        d.listSerial = 3;
        hub.flashStatus = flashStatus;
        d.hubs.push_back(hub);
        dock = std::make_unique<sim::VirtualDock>(d, settings);
        ports = std::make_unique<sim::VirtualHubPorts>(*dock);
        hidView = std::make_unique<sim::DockHidView>(*dock);
        platform::Host h = testing_support::FilesHost(m_files);
        h.clock = &clock;
        h.devices = dock.get();
        h.hubPorts = ports.get();
        h.deviceTree = ports.get();
        h.hid = hidView.get();
        h.guids = &guids;
        h.ui = &user;
        host.emplace(h);
        auto engine = std::make_unique<CIspEx>();
        engine->Settings().uuuIsp = 1;
        ASSERT_TRUE(engine->OpenDevice()) << engine->LastError();
        CIspEx::InjectInstance(std::move(engine));
        LogSettings quiet;
        quiet.debugLevel = 0x80010000u;  // no echo on standard output
        LogConfigure(quiet, "KVHub.ini");
    }

    // Powers the dock on with these bank images (each at its address; the rest erased).
    void PowerOnWith(const std::vector<std::pair<uint32_t, Bytes>>& images) {
        sim::SpiFlash& flash = Flash();
        flash.Load(0, Bytes(flash.Array().size(), 0xFF));
        for (const auto& [address, bytes] : images) flash.Load(address, bytes);
        dock->Replug();
        ASSERT_EQ(CIspEx::GetInstance()->ReopenDevice(), kvi::kOk);
    }

    // The hub as the tool finds it after a scan (its USB 3 side), made the engine's current hub.
    std::unique_ptr<kvi::KvDevice> Discover() {
        auto records = std::make_unique<std::array<kvi::HubToolStringRecord, kvi::kToolStringRecordCount>>();
        const int count = kvi::GetHubInfobyToolString(*records);
        for (int i = 0; i < count; ++i) {
            const kvi::HubToolStringRecord& r = (*records)[static_cast<size_t>(i)];
            if (r.BcdUsb() < 0x0300 || r.StaticString[0] == 0) continue;
            kvi::KvHubInfo info;
            std::memcpy(info.InstanceId, r.InstanceId, sizeof info.InstanceId);
            std::memcpy(info.InterfacePath, r.InterfacePath, sizeof info.InterfacePath);
            info.SetDeviceDescriptor(r.DeviceDescriptor);
            std::memcpy(info.StaticString, r.StaticString, sizeof info.StaticString);
            std::memcpy(info.DynamicString, r.DynamicString, sizeof info.DynamicString);
            std::memcpy(info.FirmwareString, r.FirmwareString, sizeof info.FirmwareString);
            std::memcpy(info.VendorString, r.VendorString, sizeof info.VendorString);
            info.AccessKind = kvi::kAccessHub;
            auto device = std::make_unique<kvi::KvDevice>(info);
            EXPECT_EQ(CIspEx::GetInstance()->SelectHubByDevice(device.get()), kvi::kOk);
            return device;
        }
        ADD_FAILURE() << "no hub found";
        return nullptr;
    }

    // The hub version the tool reads from a scanned device: its bcdDevice, nothing while it runs
    // its mask-ROM code.
    static std::optional<uint16_t> RunningVersion(const kvi::KvDevice& device) {
        if (device.DynamicString() == nullptr || device.DynamicString()[0] == 'M') return std::nullopt;
        return device.Info().BcdDevice();
    }

    // After the hub re-enumerated: the engine reopens and the hub is scanned again.
    std::unique_ptr<kvi::KvDevice> Rescan() {
        EXPECT_EQ(CIspEx::GetInstance()->ReopenDevice(), kvi::kOk);
        return Discover();
    }

    std::wstring WriteImage(const std::string& name, const Bytes& bytes) {
        m_scratch.Write("work/" + name, std::string(bytes.begin(), bytes.end()));
        const std::string path = m_scratch.Path("work\\" + name);
        return std::wstring(path.begin(), path.end());
    }
    // A hub item of `mode` whose image file `name` holds `file`.
    kvi::IspItem HubItem(int32_t mode, const Bytes& file, const std::string& name) {
        kvi::IspItem item;
        item.Type = kvi::ComponentType::Hub;
        item.Mode = mode;
        item.FwPath = WriteImage(name, file);
        return item;
    }
    Bytes ReadFile(const std::string& name) const {
        const std::string text = m_scratch.Read("work/" + name);
        return Bytes(text.begin(), text.end());
    }

    // True when an erase or write request (write code 0x83 or 0xA3) reached the hub since the
    // request log was last cleared.
    bool FlashWriteRequested() const {
        for (const sim::RequestLogEntry& e : dock->UsbRequests()) {
            if (e.setup.request == 0x83 || e.setup.request == 0xA3) return true;
        }
        return false;
    }

    sim::SpiFlash& Flash() { return *dock->Hub(0).Flash(); }
    Bytes FlashAt(uint32_t address, size_t n) { return Flash().Contents(address, n); }

    static void ResetSingletons() {
        CIspEx::ResetInstance();
        kvi::FlashTable::ResetInstance();
        kvi::HubFwParser::ResetInstance();
        kvi::HubIniSetting::ResetInstance();
    }

    // The flash table's record of the dock's part, and the part's status register at power-on:
    // set before Build.
    kvi::FlashRecord partRecord = PartRecord();
    uint8_t flashStatus = 0;
    // The dock's model settings (but the bank choice, which Build takes): set before Build.
    sim::DockModelSettings modelSettings;

    testing_support::ScratchFolder m_scratch;
    testing_support::RebasedFileSystem m_files;
    sim::VirtualClock clock;  // local time 2026-01-01 08:00
    image_test::FixedGuidSource guids;
    sim::ScriptedUserInterface user;
    std::unique_ptr<sim::VirtualDock> dock;
    std::unique_ptr<sim::VirtualHubPorts> ports;
    // The HID interfaces of hubs described with one.
    std::unique_ptr<sim::DockHidView> hidView;
    std::optional<platform::ScopedHost> host;
};

}  // namespace hubupdate
