#pragma once
// What the campaign's flows are built on: a flow on one of the programmers' dock fixtures, a flow
// through the device agent on the whole virtual host, a flow that drives the hub programmer
// itself; and the two hub-flash docks that both the campaign's table and its table of refused
// writes use (an older chip kind on the engine's road, and the Power Delivery controller that
// shares the hub's flash).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/AgentDockFixture.h"
#include "campaign/CampaignFlow.h"
#include "programmers/hub/HubUpdateDock.h"
#include "programmers/hub/KvHubCtrl.h"
#include "programmers/pd/PdDockFixture.h"
#include "programmers/ScalerDock.h"
#include "support/OlderHubBoards.h"

namespace campaign {

// A flow on one of the programmers' dock fixtures (which has the dock and its clock) with the
// image it writes.
template <typename Fixture>
class FixtureFlow : public Fixture, public CampaignFlow {
public:
    void TestBody() override {}
    sim::VirtualDock& Dock() override { return *this->dock; }
    sim::VirtualClock& Clock() override { return this->clock; }
    size_t ImageBytes() const override { return image.size(); }
    void UseImage(Bytes bytes) override { image = std::move(bytes); }
    void TagFiles(const std::string& tag) override { m_tag = tag; }
    void RemoveFiles() override {
        for (const std::string& name : m_written) this->m_scratch.Remove("work/" + name);
        m_written.clear();
    }

protected:
    // The name of an image file an update writes: `stem`, the tag and ".bin".
    std::string ImageFileName(const std::string& stem) {
        m_written.push_back(stem + m_tag + ".bin");
        return m_written.back();
    }

    Bytes image;

private:
    std::string m_tag;
    std::vector<std::string> m_written;
};

// A flow on the whole virtual host, updated through the device agent as the tool does.
class AgentFlow : public FixtureFlow<pd_test::PdDockTest> {
public:
    std::vector<sim::UsbSetup> FunctionTransfers() const override {
        std::vector<sim::UsbSetup> setups;
        for (const sim::WinUsbRequestEntry& e : winUsb->Requests())
            setups.push_back({e.setup.requestType, e.setup.request, e.setup.value, e.setup.index, e.setup.length});
        return setups;
    }
    kvi::Result Update() override {
        MakeItem();
        return agent->UpdateFw(device.get(), &item, 1, false);
    }
    kvi::Result LoadImage() override {
        MakeItem();
        return agent->GetBinFwVersion(device.get(), &item);
    }
    // As the tool does after a reset: a wait of 3 s, then the scan.
    void Rescan() override {
        clock.Advance(3000);
        kvi::DeviceList list;
        kvi::DeviceFilter filter;
        filter.AccessMode = billboard ? kvi::kFilterBillboard : kvi::kFilterHubs;
        filter.Type = scanType;
        device.reset();
        if (Scan(list, filter) == kvi::kOk && !list.empty()) device = std::move(list[0]);
    }

protected:
    void MakeItem() {
        item = kvi::IspItem{};
        item.Type = type;
        item.Mode = mode;
        item.FwPath = WriteImage(ImageFileName("image"), image);
    }
    // Builds `d` with the settings lines `ini` and finds the component; the programmers' console
    // lines and debugger strings stay off the output.
    void BuildAndFind(const sim::DockDescription& d, const std::string& ini = "", sim::DockModelSettings settings = {}) {
        m_quiet.reset();
        Build(d, ini, settings);
        platform::Host quiet = platform::Current();
        quiet.console = &m_output;
        quiet.debugOutput = &m_debug;
        m_quiet.emplace(quiet);
        if (!programIni.empty()) m_scratch.Write("KVHub.ini", programIni);
        Listen(1);  // an adapter question is answered: no adapter attached
        Rescan();
    }

    kvi::ComponentType type = kvi::ComponentType::Hub;
    kvi::ComponentType scanType = kvi::ComponentType::None;
    int32_t mode = 0;
    bool billboard = false;
    // When set, the settings file beside the program once the dock is built (its programmers
    // read it when the scan makes them).
    std::string programIni;
    std::unique_ptr<kvi::KvDevice> device;
    kvi::IspItem item;

private:
    scalerdock::CapturedText m_output;
    scalerdock::DebugText m_debug;
    std::optional<platform::ScopedHost> m_quiet;
};

// A flow that drives the hub programmer itself on a hub found through the hub-port discovery.
class HubCtrlFlow : public FixtureFlow<hubupdate::HubUpdateTest> {
public:
    kvi::Result Update() override {
        kvi::IspItem item = HubItem(mode, image, ImageFileName("image" + std::to_string(++m_files)));
        item.Type = type;
        kvi::KvHubCtrl ctrl;
        return ctrl.Isp(device.get(), &item);
    }
    // The image parser's load, board check and patch, as the newer road runs them.
    kvi::Result LoadImage() override {
        kvi::IspItem item = HubItem(1, image, ImageFileName("image" + std::to_string(++m_files)));
        item.AlterFlags = kvi::kAlterDefault;
        kvi::HubFwParser& parser = *kvi::HubFwParser::GetInstance();
        const kvi::Result loaded = parser.Load(device.get(), &item);
        return loaded != kvi::kOk ? loaded : parser.AlterFwContent(device.get(), &item);
    }
    void Rescan() override {
        device.reset();
        if (CIspEx::GetInstance()->ReopenDevice() == kvi::kOk) device = Discover();
    }
    Bytes ChipBytes() override { return Flash().Array(); }

protected:
    kvi::ComponentType type = kvi::ComponentType::Hub;
    int32_t mode = 0;
    std::unique_ptr<kvi::KvDevice> device;

private:
    int m_files = 0;
};

// An older chip kind on the engine's road with "FWRecovery" set in the settings file (unless `ini`
// says otherwise), both banks holding version 0x0100 (unless Banks says otherwise). The engine's
// own setting, which the older road's mode 0 reads, stays off unless a flow sets it: mode 0 then
// writes both banks.
class OlderHubFlow : public HubCtrlFlow {
public:
    OlderHubFlow(int kind, std::string revision, char bonding, uint8_t imageBonding)
        : m_kind(kind), m_revision(std::move(revision)), m_bonding(bonding), m_imageBonding(imageBonding) {}
    void Prepare() override {
        kvi::FlashRecord engineRecord = hubupdate::PartRecord();
        engineRecord.bytes[12] = 2;
        engineRecord.bytes[19] = 64;
        m_scratch.Write("KVFlash.fl", "[FlashInfo_V2]\nA=" + hubdock::Fields(engineRecord) + "\n");
        sim::HubDescription hub = testing_support::OlderHubBoard(m_kind, hubupdate::Part());
        hub.strings.revision = m_revision;
        if (m_bonding != 0) hub.strings.bonding = m_bonding;
        modelSettings.hubSplitsDataWritesByPage = true;
        BuildHub(hub, ini);
        PowerOnWith(Banks());
        image = HubImage(0x0105);
        device = Discover();
    }
    bool BootsValidImage() override { return !dock->Hub(0).RunsMaskRom(); }

protected:
    // A valid hub image for the board's chip.
    Bytes HubImage(uint16_t version) const {
        return testing_support::MatchingImage(m_kind, m_revision, m_imageBonding).Version(version).Build();
    }
    // What the flash holds at power-on, each image at its address (the rest erased).
    virtual std::vector<std::pair<uint32_t, Bytes>> Banks() const {
        const Bytes old = HubImage(0x0100);
        return {{testing_support::BankAddress(m_kind, 0), old}, {testing_support::BankAddress(m_kind, 1), old}};
    }

    // The lines of section "KVHub".
    std::string ini = "FWRecovery=1";

private:
    int m_kind;
    std::string m_revision;
    char m_bonding;
    uint8_t m_imageBonding;
};

// The controller whose flash the hub shares (method 1): its image at 64 KB in the hub's flash.
class PdSharedFlashFlow : public AgentFlow {
public:
    static constexpr uint32_t kPdAddress = 0x10000;
    void Prepare() override {
        m_scratch.Write("KVFlash.fl",
                        "[FlashInfo_V2]\nP000=" + hubdock::Fields(pd_test::SharedFlashPartRecord(64)) + "\n");
        sim::DockDescription d = pd_test::PdDock(pd_test::SharedFlashPd(kPdAddress), hubupdate::Chip{"6469", "5869"});
        Lay(d.hubs[0]);
        // Its vendor string asks for the firmware-update I/O step, so the hub's identification
        // reads that byte too (its request is one the campaign faults).
        d.hubs[0].strings.firmwareUpdateIo = true;
        sim::DockModelSettings settings;
        settings.hubSplitsDataWritesByPage = true;
        type = kvi::ComponentType::PD;
        image = pd_test::NewImage();
        BuildAndFind(d, "", settings);
    }
    Bytes ChipBytes() override { return dock->Hub(0).Flash()->Array(); }
    bool BootsValidImage() override { return dock->Hub(0).Pd()->Version(0) != 0; }

protected:
    // What the hub's flash holds: its firmware in bank A, the controller's image at its place.
    virtual void Lay(sim::HubDescription& hub) const { hub.flashImages.push_back({kPdAddress, pd_test::OldImage()}); }
};

}  // namespace campaign
