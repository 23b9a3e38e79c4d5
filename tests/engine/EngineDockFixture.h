#pragma once
// A fresh engine over the virtual dock with the dock's hub ports and device tree installed, so
// that the engine's tool strings come through the real port queries and its requests through the
// filter driver; a virtual clock; a scratch program folder holding the settings file and the
// engine's flash-part table.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/HubIniSetting.h"
#include "core/Log.h"
#include "engine/IspEx.h"
#include "platform/Host.h"
#include "sim/dock/VirtualDock.h"
#include "sim/host/ScriptedProcessLauncher.h"
#include "sim/host/ScriptedUserInterface.h"
#include "sim/host/VirtualClock.h"
#include "sim/views/DockHidView.h"
#include "sim/views/VirtualHubPorts.h"
#include "support/FixedGuidSource.h"
#include "support/ScratchFolder.h"

namespace engine_dock {

// The dock's flash parts: JEDEC IDs C8 40 15 and EF 40 16, 2 MB and 4 MB.
inline sim::SpiFlashPart PartA() { return sim::SpiFlashPart::Typical("part A", 0xC8, 0x40, 0x15, 0x200000); }
inline sim::SpiFlashPart PartB() { return sim::SpiFlashPart::Typical("part B", 0xEF, 0x40, 0x16, 0x400000); }

using PartBytes = std::array<uint8_t, 28>;

// The engine's record of a part with a JEDEC ID (9F, 3 bytes, no dummy cycles), chip erase C7, a
// packet code of 0x82, no EWSR and no unprotect opcodes, 64 KB erase units and 2 MB.
inline PartBytes PartRecord(uint8_t maker, uint8_t type, uint8_t capacity) {
    PartBytes b = {0x9F, 3, maker, type, capacity, 0xC7, 0x82};
    b[11] = 5;   // chip erase seconds
    b[12] = 2;   // write delay ms
    b[19] = 64;  // erase unit KB
    b[20] = 2;
    b[21] = 1;
    b[22] = 1;
    return b;
}
inline PartBytes PartARecord() { return PartRecord(0xC8, 0x40, 0x15); }

inline std::string RecordLine(const std::string& key, const PartBytes& b) {
    std::string line = key + "=";
    for (uint8_t x : b) {
        char field[4];
        std::snprintf(field, sizeof field, "%02X ", x);
        line += field;
    }
    return line + "\n";
}

inline std::string TableLine(const std::string& key, uint8_t maker, uint8_t type, uint8_t capacity) {
    return RecordLine(key, PartRecord(maker, type, capacity));
}


class EngineDockTest : public ::testing::Test {
protected:
    EngineDockTest() : m_files(m_scratch.Path() + "work", m_scratch.Path("prog.exe")) {
        m_scratch.Write("work/.keep", "");
        SetFlashTable(PartARecord());
        LogResetForTest();
        kvi::HubIniSetting::ResetInstance();
    }
    ~EngineDockTest() override {
        engine.reset();
        m_host.reset();
        hid.reset();
        LogResetForTest();
        kvi::HubIniSetting::ResetInstance();
    }

    // The engine's flash-part table: `partA` for part A, then part B's usual line; before Build.
    void SetFlashTable(const PartBytes& partA) {
        m_scratch.Write("KVFlash.fl", "[FlashInfo_V2]\n" + RecordLine("A", partA) + TableLine("B", 0xEF, 0x40, 0x16));
    }
    // Settings of section "KVHub" that kvi::HubIniSetting reads from the working folder.
    void SetHubIni(const std::string& kvHub) { m_scratch.Write("work/KVHub.ini", "[KVHub]\n" + kvHub); }

    // The dock, its ports and a fresh engine opened over it (pairing on unless `kvHub` says
    // otherwise: the lines of section "KVHub").
    void Build(const sim::DockDescription& description, const sim::DockModelSettings& settings = {},
               const std::string& kvHub = "UUUIsp=1\n") {
        engine.reset();
        m_host.reset();
        ports.reset();
        hid.reset();
        dock = std::make_unique<sim::VirtualDock>(description, settings);
        ports = std::make_unique<sim::VirtualHubPorts>(*dock);
        hid = std::make_unique<sim::DockHidView>(*dock);
        m_scratch.Write("KVHub.ini", "[KVHub]\n" + kvHub);
        platform::Host host = testing_support::FilesHost(m_files);
        host.clock = &clock;
        host.devices = dock.get();
        host.hubPorts = ports.get();
        host.deviceTree = ports.get();
        host.hid = hid.get();
        host.processes = &launcher;
        host.ui = &user;
        host.guids = &guids;
        m_host.emplace(host);
        LogSettings quiet;
        quiet.debugLevel = 0x80010000u;  // no echo on standard output
        LogConfigure(quiet, "KVHub.ini");
        engine = std::make_unique<CIspEx>();
        ASSERT_EQ(engine->FlashPartCount(), 2);
        ASSERT_TRUE(engine->OpenDevice()) << engine->LastError();
    }

    // One twin hub with `part` (USB 3 handle 0x31, USB 2 handle 0x21).
    static sim::DockDescription OneHub(const sim::SpiFlashPart& part = PartA()) {
        sim::DockDescription d;
        d.listSerial = 9;
        d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, part));
        return d;
    }

    sim::SpiFlash& Flash(size_t hub = 0) { return *dock->Hub(hub).Flash(); }
    // The USB requests since the last ClearRequests as "type request wValue wIndex wLength" texts
    // ("40 83 2001 0180 0"), those that `keep` keeps.
    std::vector<std::string> Sent(const std::function<bool(const sim::UsbSetup&)>& keep = nullptr) const {
        std::vector<std::string> out;
        for (const sim::RequestLogEntry& r : dock->UsbRequests()) {
            if (keep && !keep(r.setup)) continue;
            char text[40];
            std::snprintf(text, sizeof text, "%02X %02X %04X %04X %u", r.setup.requestType, r.setup.request,
                          r.setup.value, r.setup.index, r.setup.length);
            out.emplace_back(text);
        }
        return out;
    }
    // An injected fault on the next `times` requests with bRequest `request`.
    void FailNext(uint8_t request, sim::FaultKind kind, uint32_t times = 1, uint32_t replyBytes = 0) {
        sim::FaultRule rule;
        rule.request = request;
        rule.kind = kind;
        rule.times = times;
        rule.replyBytes = replyBytes;
        dock->InjectFault(rule);
    }

    testing_support::ScratchFolder m_scratch;
    testing_support::RebasedFileSystem m_files;
    sim::VirtualClock clock;
    sim::ScriptedUserInterface user;
    sim::ScriptedProcessLauncher launcher;
    testing_support::FixedGuidSource guids;
    std::unique_ptr<sim::VirtualDock> dock;
    std::unique_ptr<sim::VirtualHubPorts> ports;
    std::unique_ptr<sim::DockHidView> hid;
    std::optional<platform::ScopedHost> m_host;
    std::unique_ptr<CIspEx> engine;
};

}  // namespace engine_dock
