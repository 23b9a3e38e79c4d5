// The dock's component flows for the fault campaign and the benchmark, each on its own dock built
// the way the programmers' tests build it: the hub's own flash on the newer road (series 4 and 5)
// and on the older road (kinds 7 and 11), the slave hub, the hub maker's Power Delivery controller
// on each of its roads, TI's controller, both scalers and the microcontroller.
#include "campaign/CampaignFlow.h"

#include <optional>
#include <type_traits>

#include "campaign/FlowBases.h"
#include "sim/dock/chips/KvPdController.h"
#include "sim/dock/chips/MStarScaler.h"
#include "sim/dock/chips/NuvotonMcu.h"
#include "sim/dock/chips/RealtekScaler.h"
#include "sim/dock/chips/TiPdChip.h"
#include "support/DockImages.h"
#include "support/ScalerImages.h"
#include "support/TiPdImageBuilder.h"

namespace campaign {
namespace {

using testing_support::HubImageBuilder;

// The hub's own flash on the newer road: bank A runs 0x0101, bank B holds 0x0100; with
// "FWRecovery" the update goes to the older bank.
class NewerHubFlow : public AgentFlow {
public:
    explicit NewerHubFlow(hubupdate::Chip chip) : m_chip(std::move(chip)) {}
    void Prepare() override {
        sim::DockDescription d;
        sim::HubDescription hub = agent_test::Hub(m_chip, 2, 0x0101, 0x31, 0x21);
        testing_support::PlaceFirmware(hub, testing_support::FirmwareImage(hub, 0x0100)->BondingByte(m_chip.bonding),
                                       sim::BootBank::B);
        image = testing_support::FirmwareImage(hub, 0x0102)->BondingByte(m_chip.bonding).Build();
        d.hubs.push_back(hub);
        BuildAndFind(d, "FWRecovery=1");
    }
    Bytes ChipBytes() override { return dock->Hub(0).Flash()->Array(); }
    bool BootsValidImage() override { return !dock->Hub(0).RunsMaskRom(); }

private:
    hubupdate::Chip m_chip;
};

// The maker's Power Delivery controller behind the hub's bridge (method 2) or as its Billboard
// function over WinUSB: bank 0 runs the old version, bank 1 holds it too.
class PdBanksFlow : public AgentFlow {
public:
    explicit PdBanksFlow(bool overWinUsb) { billboard = overWinUsb; }
    void Prepare() override {
        sim::PdControllerDescription pd = pd_test::RunningPd(pd_test::kOldVersion, billboard ? 0 : 2);
        pd.controllers[0].bank1 = pd_test::OldImage();
        type = kvi::ComponentType::PD;
        image = pd_test::NewImage();
        BuildAndFind(billboard ? pd_test::BillboardDock(pd) : pd_test::PdDock(pd), "PdRecovery=1\r\nBBRecovery=0");
    }
    Bytes ChipBytes() override {
        const sim::KvPdController& pd = *dock->Hub(0).Pd();
        Bytes bytes = pd.BankBytes(0, 0);
        const Bytes& bank1 = pd.BankBytes(0, 1);
        bytes.insert(bytes.end(), bank1.begin(), bank1.end());
        return bytes;
    }
    bool BootsValidImage() override { return dock->Hub(0).Pd()->BootedBank(0).has_value(); }
    bool ThroughFunction() const override { return billboard; }
};

// A series 5 hub with `Chip` behind its I2C bridge.
template <typename Chip>
class BridgedChipFlow : public AgentFlow {
public:
    Chip* chip = nullptr;

protected:
    template <typename Description>
    void BuildWith(const Description& description, bool (sim::HubStringFacts::*names), const std::string& ini = "") {
        sim::DockDescription d;
        sim::HubDescription hub = agent_test::Hub(hubupdate::Series5(), 2, 0x0101, 0x31, 0x21);
        hub.strings.*names = true;
        hub.bridgedChips.push_back([this, description](const sim::BridgedChipContext& c) {
            auto made = std::make_unique<Chip>(description, c.settings, c.violations);
            chip = made.get();
            return made;
        });
        d.hubs.push_back(hub);
        BuildAndFind(d, ini);
    }
};

class TiPdFlow : public BridgedChipFlow<sim::TiPdChip> {
public:
    void Prepare() override {
        sim::TiPdChipDescription ti;
        ti.flash = testing_support::TiPdImageBuilder().Version(1).Seed(90).Full();
        type = kvi::ComponentType::PD;
        image = testing_support::TiPdImageBuilder().Version(2).Seed(5).Region();
        BuildWith(ti, &sim::HubStringFacts::tiPd);
    }
    Bytes ChipBytes() override { return chip->Flash().Bytes(); }
    bool BootsValidImage() override { return chip->BootedRegion().has_value(); }
};

class NuvotonFlow : public BridgedChipFlow<sim::NuvotonMcu> {
public:
    void Prepare() override {
        sim::NuvotonMcuDescription mcu;
        mcu.aprom = Pattern(3000, 7);
        m_old = mcu.aprom;
        type = kvi::ComponentType::Mcu;
        image = Pattern(3000, 11);
        BuildWith(mcu, &sim::HubStringFacts::mcu);
    }
    Bytes ChipBytes() override { return chip->Aprom().Bytes(); }
    // One APROM: the application is whole when it holds the old or the new image.
    bool BootsValidImage() override {
        const Bytes held = chip->Aprom().Contents(0, image.size());
        return held == image || held == m_old;
    }
    static Bytes Pattern(size_t n, unsigned seed) {
        Bytes bytes(n);
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * seed + (i >> 9));
        return bytes;
    }

private:
    Bytes m_old;
};

// The Realtek scaler with two firmware banks, the new image going to the one its microcontroller
// does not run.
class RealtekFlow : public BridgedChipFlow<sim::RealtekScaler> {
public:
    void Prepare() override {
        sim::RealtekScalerDescription d;
        d.banks = {{0x00, 0x70000}, {0x08, 0xF0000}};
        d.versionOffset = 0x100;
        m_old = testing_support::ScalerImageBuilder(0x18000, 3).Version(0x100, {1, 0, 0, 7, 1}).Build();
        d.flashImages = {{0, m_old}, {0x70000, {0xAA, 0xFF}}};
        type = kvi::ComponentType::Scaler;
        scanType = kvi::ComponentType::Scaler;
        image = testing_support::ScalerImageBuilder(0x18000, 5).Version(0x100, {2, 1, 0, 9, 3}).Build();
        programIni = "[Scaler]\r\nFwVersionAddress=256\r\nNewDifferBank=1\r\n";
        BuildWith(d, &sim::HubStringFacts::realtekScaler);
    }
    Bytes ChipBytes() override { return chip->Flash().Array(); }
    // The bank its microcontroller runs holds the old or the new image.
    bool BootsValidImage() override {
        const uint32_t start = chip->RunningBank() == 0 ? 0 : 0x80000;
        const Bytes held = chip->Flash().Contents(start, image.size());
        return held == image || held == m_old;
    }

private:
    Bytes m_old;
};

// The MStar scaler: one image, written from its recovery sector.
class MStarFlow : public BridgedChipFlow<sim::MStarScaler> {
public:
    void Prepare() override {
        m_old = testing_support::ScalerImageBuilder(0x2345, 3).Build();
        sim::MStarScalerDescription d;
        d.flashImages = {{0x80000, m_old}};
        type = kvi::ComponentType::Scaler;
        scanType = kvi::ComponentType::Scaler;
        image = testing_support::ScalerImageBuilder(0x2345, 5).Build();
        programIni = "[Scaler]\r\nMStar_Scaler=TSUM_G\r\nRecoveryMode=4\r\n";
        BuildWith(d, &sim::HubStringFacts::mstarScaler);
    }
    Bytes ChipBytes() override { return chip->Flash().Array(); }
    bool BootsValidImage() override {
        Bytes held = chip->Flash().Contents(0x80000, image.size());
        Bytes written = image;
        written[written.size() - 2] = 0xAA;
        written[written.size() - 1] = 0x55;
        return held == written || held == m_old;
    }

private:
    Bytes m_old;
};

// The slave hub behind the hub's I2C bridge, in mode 6 (its flash written as given) or 7 (the
// newer road).
class SlaveHubFlow : public HubCtrlFlow {
public:
    explicit SlaveHubFlow(int32_t slaveMode) { mode = slaveMode; }
    void Prepare() override {
        BuildHub(hubupdate::SlaveHubBoard(), "");
        // The slave hub's part is the table's record 28.
        m_scratch.Write("work/KvFlash_v1.fl", hubupdate::VersionedTable(partRecord, 29));
        PowerOnWith({{0, HubImageBuilder(0).Version(0x0100).Build()}});
        m_old = HubImageBuilder(0).Version(0x0100).Build();
        dock->Hub(0).SlaveFlash()->Load(0, m_old);
        image = HubImageBuilder(0).Version(0x0300).Build();
        device = Discover();
    }
    Bytes ChipBytes() override { return dock->Hub(0).SlaveFlash()->Array(); }
    // One bank: the slave hub's image is whole when it checks out (its stored sum holds).
    bool BootsValidImage() override {
        const Bytes bank = dock->Hub(0).SlaveFlash()->Contents(0, m_old.size());
        const uint16_t sum = HubImageBuilder::Sum(bank, bank.size() - 2);
        return bank[bank.size() - 2] == (sum >> 8) && bank[bank.size() - 1] == (sum & 0xFF);
    }

private:
    Bytes m_old;
};

template <typename Flow, typename... Args>
std::function<std::unique_ptr<CampaignFlow>()> Maker(Args... args) {
    return [args...]() -> std::unique_ptr<CampaignFlow> { return std::make_unique<Flow>(args...); };
}

}  // namespace

const std::vector<FlowInfo>& Flows() {
    static const std::vector<FlowInfo> flows = {
        {"hub series 4", true, Maker<NewerHubFlow>(hubupdate::Series4()), 2},
        {"hub series 5", true, Maker<NewerHubFlow>(hubupdate::Series5()), 2},
        {"hub kind 7 (older road)", true, Maker<OlderHubFlow>(7, std::string("20"), '8', uint8_t{0x40})},
        {"hub kind 11 (older road)", true, Maker<OlderHubFlow>(11, std::string("01"), char{0}, uint8_t{'8'}), 2},
        {"slave hub mode 6", false, Maker<SlaveHubFlow>(6), 2},
        {"slave hub mode 7", false, Maker<SlaveHubFlow>(7)},
        {"PD through the bridge", true, Maker<PdBanksFlow>(false)},
        {"PD over WinUSB", true, Maker<PdBanksFlow>(true)},
        {"PD in the shared flash", false, Maker<PdSharedFlashFlow>()},
        {"TI PD", true, Maker<TiPdFlow>()},
        {"Realtek scaler", true, Maker<RealtekFlow>(), 3},
        {"MStar scaler", false, Maker<MStarFlow>()},
        {"Nuvoton MCU", false, Maker<NuvotonFlow>()},
    };
    return flows;
}

}  // namespace campaign
