#pragma once
// Docks with the hub maker's Power Delivery controller, updated through the device agent: a hub of
// chip series 0 whose vendor string names the controller (reached through the hub's bridge, or
// sharing the hub's flash), and the controller's Billboard function reached through WinUSB. The
// client's record collects the events the programmer raises and answers the adapter question.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "agent/AgentDockFixture.h"
#include "sim/dock/chips/KvPdController.h"
#include "support/PdImageBuilder.h"

namespace pd_test {

using Bytes = std::vector<uint8_t>;
using testing_support::PdImageBuilder;

constexpr int kBillboardPort = 4;
constexpr const char* kBillboardId = "USB\\VID_F1A8&PID_0F01\\6&1A2B&0&4";

// The versions a dock runs before an update and the one it writes; the images of both, and the
// new one damaged on its way (64 bytes zeroed inside it, its stored checksum as it was), which
// every road refuses before it touches the controller.
constexpr uint16_t kOldVersion = 1201;
constexpr uint16_t kNewVersion = 1302;
inline Bytes Image(int kb, uint16_t version) {
    return PdImageBuilder().SizeKb(kb).Version(version).Seed(static_cast<uint8_t>(version)).Build();
}
inline Bytes NewImage() { return Image(32, kNewVersion); }
inline Bytes DamagedImage(int kb = 32) {
    Bytes image = Image(kb, kNewVersion);
    std::fill_n(image.begin() + 16384, 64, uint8_t{0});
    return image;
}
inline Bytes OldImage() { return Image(32, kOldVersion); }

// A controller running firmware `version` from bank 0 (bank 1 erased).
inline sim::PdControllerDescription RunningPd(uint16_t version, uint8_t method) {
    sim::PdControllerDescription pd;
    pd.updateMethod = method;
    pd.controllers[0].bank0 = PdImageBuilder().SizeKb(32).Version(version).Seed(1).Build();
    return pd;
}

// A controller that keeps its firmware in the hub's SPI flash at `address`, its own banks empty.
inline sim::PdControllerDescription SharedFlashPd(uint32_t address) {
    sim::PdControllerDescription pd;
    pd.updateMethod = sim::KvPdController::kSharedFlashMethod;
    pd.sharedFlashAddress = address;
    pd.controllers[0].bank0.clear();
    return pd;
}

// The shared-flash dock part's table record; `eraseUnitKb` goes into byte 19.
inline kvi::FlashRecord SharedFlashPartRecord(uint8_t eraseUnitKb, uint8_t idType = 0x40) {
    kvi::FlashRecord r = hubdock::TypicalRecord(0xEF, idType, 0x14, 0x82, 1, 1);
    r.bytes[19] = eraseUnitKb;
    return r;
}

// A hub (of chip series 0 unless said otherwise) whose vendor string names the controller `pd`
// behind it.
inline sim::DockDescription PdDock(const sim::PdControllerDescription& pd,
                                   const hubupdate::Chip& chip = hubupdate::Series0()) {
    sim::DockDescription d;
    sim::HubDescription hub = agent_test::Hub(chip, 2, 0x0101, 0x31, 0x21);
    hub.strings.kvPd = true;
    hub.pd = pd;
    d.hubs.push_back(hub);
    return d;
}

// The same dock with the controller's Billboard function on the hub's port 4, bound to WinUSB.
inline sim::DockDescription BillboardDock(const sim::PdControllerDescription& pd) {
    sim::DockDescription d = PdDock(pd);
    sim::PortDevice billboard = sim::PortDevice::Billboard(kBillboardPort, "", 0x0100);
    billboard.instanceId = kBillboardId;
    d.hubs[0].portDevices.push_back(billboard);
    return d;
}

// One event as the client saw it.
struct Event {
    int type;
    uint32_t status;
    uint8_t percent;
};

class PdDockTest : public agent_test::AgentDockTest {
protected:
    // The scanned dock (a hub, or with `billboard` the Billboard function).
    std::unique_ptr<kvi::KvDevice> Scanned(bool billboard = false) {
        kvi::DeviceList list;
        kvi::DeviceFilter filter;
        filter.AccessMode = billboard ? kvi::kFilterBillboard : kvi::kFilterHubs;
        EXPECT_EQ(Scan(list, filter), kvi::kOk);
        if (list.empty()) return nullptr;
        return std::move(list[0]);
    }

    // An item of the controller at `port` with `image` as its file.
    void MakeItem(kvi::IspItem& item, const Bytes& image, int32_t mode = 0) {
        item.Type = kvi::ComponentType::PD;
        item.Mode = mode;
        item.FwPath = WriteImage("pd.bin", image);
    }

    // Makes the client the agent's, answering the adapter question with `answer`.
    void Listen(uint32_t answer = 0) {
        record.context = this;
        record.answer = answer;
        record.function = [](void* context, int type, void* data) {
            auto* self = static_cast<PdDockTest*>(context);
            if (type == kCbProgress) {
                self->events.push_back({type, 0, static_cast<uint8_t>(*static_cast<uint32_t*>(data))});
                return;
            }
            if (type == kCbErrorText) {
                self->errors.emplace_back(static_cast<const char*>(data));
                return;
            }
            if (type != kCbPdQuestion && type < kCbComponentDone) return;  // other texts and versions
            const auto* r = static_cast<CallbackRecord*>(data);
            self->events.push_back({type, r->status, r->percent});
        };
        agent->SetCallback(&record);
    }

    std::vector<Event> EventsOf(int type) const {
        std::vector<Event> found;
        for (const Event& e : events)
            if (e.type == type) found.push_back(e);
        return found;
    }

    sim::KvPdController& Pd() { return *dock->Hub(0).Pd(); }
    Bytes Bank(int bank, size_t length) const {
        const sim::KvPdController::Bank& b = dock->Hub(0).Pd()->BankBytes(0, bank);
        return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(length));
    }
    bool BankErased(int bank) const {
        const sim::KvPdController::Bank& b = dock->Hub(0).Pd()->BankBytes(0, bank);
        return std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0xFF; });
    }

    CallbackRecord record;
    std::vector<Event> events;
    std::vector<std::string> errors;  // the error texts said
};

}  // namespace pd_test
