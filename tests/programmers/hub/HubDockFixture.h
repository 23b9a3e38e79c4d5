#pragma once
// The process-wide engine opened over a virtual dock (one twin hub, pairing on), on a virtual
// clock, with the versioned flash-part table written into a scratch working directory; the
// programmers' callback events collected.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/CallbackRecord.h"
#include "core/Log.h"
#include "engine/FlashRecord.h"
#include "engine/IspEx.h"
#include "platform/Host.h"
#include "programmers/hub/FlashTable.h"
#include "sim/dock/VirtualDock.h"
#include "sim/host/VirtualClock.h"
#include "support/DockImages.h"
#include "support/ScratchFolder.h"

namespace hubdock {

// A table record from (byte, value) pairs; every other byte 0.
inline kvi::FlashRecord Record(std::initializer_list<std::pair<int, uint8_t>> bytes) {
    kvi::FlashRecord r;
    for (const auto& [at, value] : bytes) r.bytes[static_cast<size_t>(at)] = value;
    return r;
}

// A record for a dock part made by SpiFlashPart::Typical: JEDEC identification (9F, 3 bytes, no
// dummy cycles), chip erase 0xC7 with a 5 s time-out, the given page-size code and size bytes.
inline kvi::FlashRecord TypicalRecord(uint8_t maker, uint8_t type, uint8_t capacity, uint8_t pageCode,
                                      uint8_t sizeUnits, uint8_t sizeInMb) {
    return Record({{0, 0x9F}, {1, 3}, {2, maker}, {3, type}, {4, capacity}, {5, 0xC7}, {6, pageCode},
                   {11, 5}, {20, sizeUnits}, {21, sizeInMb}, {22, 1}});
}

inline std::string Fields(const kvi::FlashRecord& r) {
    std::string text;
    for (uint8_t b : r.bytes) {
        char field[4];
        std::snprintf(field, sizeof field, "%02X ", b);
        text += field;
    }
    text.pop_back();
    return text;
}

// What a programmer reported through its callback.
struct Events {
    std::vector<uint32_t> percents;
    std::vector<std::pair<int, std::string>> texts;

    static void Collect(void* context, int type, void* data) {
        Events& self = *static_cast<Events*>(context);
        if (type == kCbProgress) {
            self.percents.push_back(*static_cast<uint32_t*>(data));
        } else {
            self.texts.emplace_back(type, static_cast<const char*>(data));
        }
    }
    CallbackRecord AsRecord() {
        CallbackRecord r;
        r.context = this;
        r.function = &Collect;
        return r;
    }
    bool Said(int type, const std::string& text) const {
        for (const auto& t : texts) {
            if (t.first == type && t.second == text) return true;
        }
        return false;
    }
    // Any text that begins with `start`, of any type.
    bool SaidStarting(const std::string& start) const {
        for (const auto& t : texts) {
            if (t.second.rfind(start, 0) == 0) return true;
        }
        return false;
    }
};

class HubDockTest : public ::testing::Test {
protected:
    HubDockTest() : m_files(m_scratch.Path() + "work", m_scratch.Path("prog.exe")) { m_scratch.Write("work/.keep", ""); }
    ~HubDockTest() override {
        CIspEx::ResetInstance();
        kvi::FlashTable::ResetInstance();
        m_host.reset();
        LogResetForTest();
    }

    // One twin hub with `part` (see `runsFirmware`); `records` become the versioned table (in this
    // order; none: a table file without parts).
    void Build(const sim::SpiFlashPart& part, const std::vector<kvi::FlashRecord>& records,
               const sim::DockModelSettings& settings = {}, uint8_t flashStatus = 0, bool slaveHub = false) {
        sim::DockDescription d;
        d.listSerial = 3;
        d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, part));
        d.hubs[0].flashStatus = flashStatus;
        d.hubs[0].slaveHub = slaveHub;
        if (runsFirmware) testing_support::PlaceRunningFirmware(d.hubs[0]);
        WriteTable(records);
        CIspEx::ResetInstance();
        m_host.reset();
        dock = std::make_unique<sim::VirtualDock>(d, settings);
        platform::Host host = testing_support::FilesHost(m_files);
        host.clock = &clock;
        host.devices = dock.get();
        m_host.emplace(host);
        auto engine = std::make_unique<CIspEx>();
        engine->Settings().uuuIsp = 1;
        ASSERT_TRUE(engine->OpenDevice()) << engine->LastError();
        CIspEx::InjectInstance(std::move(engine));
        LogSettings quiet;
        quiet.debugLevel = 0x80010000u;  // no echo on standard output
        LogConfigure(quiet, "KVHub.ini");
    }

    void WriteTable(const std::vector<kvi::FlashRecord>& records) {
        kvi::FlashTable::ResetInstance();
        std::string text = "[Flash]\n";
        for (size_t i = 0; i < records.size(); ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "P%03zu=", i);
            text += key + Fields(records[i]) + "\n";
        }
        m_scratch.Write("work/KvFlash_v1.fl", text);
    }

    sim::SpiFlash& Flash() { return *dock->Hub(0).Flash(); }
    // USB requests from request `from` (0-based position in the log) on.
    std::vector<sim::RequestLogEntry> RequestsFrom(size_t from) const {
        std::vector<sim::RequestLogEntry> all = dock->UsbRequests();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }
    size_t RequestCount() const { return dock->UsbRequests().size(); }

    // Set before Build: the hub runs the firmware in its bank A (the first 64 KB). Off, its flash is
    // blank at power-on and it runs its mask-ROM code, which answers the same flash requests.
    bool runsFirmware = false;
    testing_support::ScratchFolder m_scratch;
    testing_support::RebasedFileSystem m_files;
    sim::VirtualClock clock;
    std::unique_ptr<sim::VirtualDock> dock;
    std::optional<platform::ScopedHost> m_host;
};

inline bool SameSetup(const sim::UsbSetup& a, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                      uint16_t length) {
    return a.requestType == type && a.request == request && a.value == value && a.index == index &&
           a.length == length;
}

inline std::string Describe(const sim::UsbSetup& s) {
    char text[64];
    std::snprintf(text, sizeof text, "%02X %02X %04X %04X %u", s.requestType, s.request, s.value, s.index, s.length);
    return text;
}

}  // namespace hubdock
