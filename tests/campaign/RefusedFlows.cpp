// The writes the hub programmer must refuse, each on a series 3 hub whose flash keeps another
// component's image at 64 KB (0x10000), where the write would land: a host-bridge image behind the
// hub's own image, the hub's own bank B that it runs, and the image of a Power Delivery controller
// that shares the hub's flash; and the controller's write there, where the hub's only image lies.
#include "campaign/FlowBases.h"
#include "campaign/RefusedCampaign.h"
#include "support/DockImages.h"
#include "support/HubImageBuilder.h"
#include "support/OlderHubBoards.h"

namespace campaign {
namespace {

using testing_support::HubImageBuilder;

constexpr uint32_t k64K = 0x10000;
// A host-bridge image of 32 KB.
constexpr uint32_t kHostImageLength = 0x8000;

Bytes HostImage(uint16_t version) { return testing_support::HostImage().Version(version).Build(); }

// A kind 11 hub on the engine's road with "FWRecovery" set, running version 0x0100 from bank A; a
// valid host-bridge image of version 0x0102 lies at 64 KB. The hub's write in mode 0 (the bank the
// hub chooses) carries no host-bridge image.
class HubOverHostImageFlow : public OlderHubFlow {
public:
    HubOverHostImageFlow() : OlderHubFlow(11, "01", char{0}, uint8_t{'8'}) {}
    void Prepare() override {
        OlderHubFlow::Prepare();
        // The older road's mode 0 reads the engine's own setting: with it, the hub chooses the bank.
        CIspEx::GetInstance()->Settings().fwRecovery = 1;
    }

protected:
    std::vector<std::pair<uint32_t, Bytes>> Banks() const override {
        return {{0, HubImage(0x0100)}, {k64K, HostImage(0x0102)}};
    }
};

// The same hub without "FWRecovery", running version 0x0102 from its bank B at 64 KB (bank A holds
// 0x0100): a host-bridge image written as given (mode 5) lands on 0x10000 to 0x17FFF.
class HostOverRunningBankFlow : public OlderHubFlow {
public:
    HostOverRunningBankFlow() : OlderHubFlow(11, "01", char{0}, uint8_t{'8'}) {
        ini.clear();
        type = kvi::ComponentType::Dev;
        mode = kvi::KvHubCtrl::kModeAsGiven;
    }
    void Prepare() override {
        OlderHubFlow::Prepare();
        image = HostImage(0x0103);
    }

protected:
    std::vector<std::pair<uint32_t, Bytes>> Banks() const override {
        return {{0, HubImage(0x0100)}, {k64K, HubImage(0x0102)}};
    }
};

// The dock whose Power Delivery controller shares the hub's flash (its image at 64 KB), through the
// device agent: a hub image for both banks (mode 3).
class HubOverSharedFlashFlow : public PdSharedFlashFlow {
public:
    void Prepare() override {
        PdSharedFlashFlow::Prepare();
        type = kvi::ComponentType::Hub;
        mode = kvi::KvHubCtrl::kModeBothBanks;
        image = HubImageBuilder(3).Version(0x0102).SizeKb(64).BondingByte('8').Build();
    }
};

// The same dock with the hub's only image at 64 KB, the controller's place (bank A blank): the
// controller's image, judged before anything is written as the update program judges a run's
// items, would leave the hub without firmware.
class PdOverHubsOnlyImageFlow : public PdSharedFlashFlow {
public:
    kvi::Result Update() override {
        MakeItem();
        int refused = -1;
        const kvi::Result r = agent->JudgeImageFiles(device.get(), &item, 1, refused);
        return r == kvi::kOk ? agent->UpdateFw(device.get(), &item, 1, false) : r;
    }

protected:
    void Lay(sim::HubDescription& hub) const override {
        hub.flashImages.clear();
        testing_support::PlaceRunningFirmware(hub, sim::BootBank::B);
    }
};

template <typename Flow>
std::function<std::unique_ptr<CampaignFlow>()> Maker() {
    return []() -> std::unique_ptr<CampaignFlow> { return std::make_unique<Flow>(); };
}

}  // namespace

const std::vector<RefusedFlowInfo>& RefusedFlows() {
    static const std::vector<RefusedFlowInfo> flows = {
        {"hub mode 0 over host image", Maker<HubOverHostImageFlow>(), k64K, kHostImageLength},
        {"hb:5 over running bank B", Maker<HostOverRunningBankFlow>(), k64K, k64K},
        {"hub mode 3 over shared PD", Maker<HubOverSharedFlashFlow>(), PdSharedFlashFlow::kPdAddress,
         static_cast<uint32_t>(pd_test::OldImage().size()), true},
        {"pd over the hub's only image", Maker<PdOverHubsOnlyImageFlow>(), k64K, k64K, true, 4},
    };
    return flows;
}

}  // namespace campaign
