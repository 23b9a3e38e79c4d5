#pragma once
// The engine over a dock whose hub runs firmware and has TI's Power Delivery controller behind its
// TI bridge; the TI requests the dock received, taken apart.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "programmers/hub/HubDockFixture.h"
#include "programmers/IspCtrl.h"
#include "programmers/IspItem.h"
#include "sim/dock/chips/TiPdChip.h"
#include "support/TiPdImageBuilder.h"

namespace tidock {

using Bytes = std::vector<uint8_t>;

// One 4CC task the dock received: its index and input.
struct SentTask {
    uint8_t task = 0;
    uint8_t dataRegister = 0;
    Bytes input;
};

class TiPdDockTest : public hubdock::HubDockTest {
protected:
    // The controller as described; its flash holds the full image of version 1 unless said otherwise.
    void BuildDock(const sim::TiPdChipDescription& ti, const sim::DockModelSettings& settings = {}) {
        runsFirmware = true;
        Build(sim::SpiFlashPart::Typical("dock part", 0xEF, 0x40, 0x14, 0x100000), {}, settings);
        auto made = std::make_unique<sim::TiPdChip>(ti, dock->Settings(), dock->Violations());
        chip = made.get();
        dock->Hub(0).AttachChip(std::move(made));
        dock->ClearRequests();
    }
    static sim::TiPdChipDescription RunningVersion1() {
        sim::TiPdChipDescription d;
        d.flash = testing_support::TiPdImageBuilder().Version(1).Seed(90).Full();
        return d;
    }

    std::wstring WriteImage(const std::string& name, const Bytes& bytes) {
        m_scratch.Write("work/" + name, std::string(bytes.begin(), bytes.end()));
        const std::string path = m_scratch.Path("work\\" + name);
        return std::wstring(path.begin(), path.end());
    }
    kvi::IspItem Item(const std::wstring& path) {
        kvi::IspItem item;
        item.Type = kvi::ComponentType::PD;
        item.FwPath = path;
        return item;
    }

    static bool SendsTask(const sim::RequestLogEntry& e) {
        return e.setup.request == 0xAD && e.setup.requestType == 0x40 && (e.setup.value >> 8) != 0;
    }
    // The 4CC tasks sent since the request log was cleared.
    std::vector<SentTask> Tasks() const {
        std::vector<SentTask> tasks;
        for (const sim::RequestLogEntry& e : dock->UsbRequests()) {
            if (SendsTask(e))
                tasks.push_back(
                    {static_cast<uint8_t>(e.setup.value >> 8), static_cast<uint8_t>(e.setup.value), e.dataOut});
        }
        return tasks;
    }
    // The number of the request that sent `task` for the `nth` time (0 the first) since the request
    // log was cleared; 0 when there is none.
    uint64_t RequestSending(uint8_t task, size_t nth) const {
        for (const sim::RequestLogEntry& e : dock->UsbRequests())
            if (SendsTask(e) && (e.setup.value >> 8) == task && nth-- == 0) return e.number;
        return 0;
    }
    // The request numbered `number` is acknowledged by the hub and never passed on.
    void SwallowRequest(uint64_t number) {
        sim::FaultRule swallowed;
        swallowed.callNumber = number;
        swallowed.kind = sim::FaultKind::Swallow;
        dock->InjectFault(swallowed);
    }
    size_t CountTasks(uint8_t task) const {
        size_t n = 0;
        for (const SentTask& t : Tasks()) n += t.task == task ? 1 : 0;
        return n;
    }
    // The tasks' indexes in order, consecutive repeats (the chunks of one write) shown once.
    std::vector<uint8_t> TaskOrder() const {
        std::vector<uint8_t> order;
        for (const SentTask& t : Tasks())
            if (order.empty() || order.back() != t.task) order.push_back(t.task);
        return order;
    }
    static uint32_t U32(const Bytes& b, size_t at = 0) {
        return static_cast<uint32_t>(b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | b.at(at + 3) << 24);
    }
    Bytes FlashAt(uint32_t address, size_t n) const { return chip->Flash().Contents(address, n); }

    // What `ctrl` reports through its callback goes to `events` from now on.
    void Listen(kvi::IspCtrl& ctrl) {
        m_record = events.AsRecord();
        ctrl.SetCallback(&m_record);
    }
    // The error lines reported, in order.
    std::vector<std::string> ErrorLines() const {
        std::vector<std::string> lines;
        for (const auto& [type, text] : events.texts)
            if (type == kCbErrorText) lines.push_back(text);
        return lines;
    }

    sim::TiPdChip* chip = nullptr;
    hubdock::Events events;

private:
    CallbackRecord m_record;
};

}  // namespace tidock
