// Hub selection and chip identification on the virtual dock: the tool strings come through the
// hub ports, the device records and the flash through the filter driver. Hubs of every chip kind,
// in their mask-ROM code and running firmware; the switch into the mask-ROM code; the requests
// that identification sends on the side (DP1 registers, firmware-update I/O).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "EngineDockFixture.h"
#include "support/DockImages.h"
#include "support/HubImageBuilder.h"

namespace engine_dock {
namespace {

using testing_support::HubImageBuilder;
using Bytes = std::vector<uint8_t>;

struct IdentifyCase {
    const char* name;
    std::string runningId;  // static characters 14-20
    char bonding;           // dynamic character 9
    char version;           // static character 0
    bool maskRom;           // the hub runs its mask-ROM code
    uint16_t bcdDevice;     // of the code it runs
    std::string tag = {};   // a chip tag in the image of the firmware the hub runs
    bool tagInBank1 = false;
    std::string chipCode = "5869";
    bool toolStrings = true;  // false: the hub answers no vendor strings
    bool knownPart = true;    // its flash part is in the engine's table
};

struct Expected {
    int kind;
    bool maskRom;
};

class IdentifyOnDock : public EngineDockTest {
protected:
    sim::DockDescription Describe(const IdentifyCase& c) {
        sim::DockDescription d = OneHub(c.knownPart ? PartB() : sim::SpiFlashPart::Typical("other", 0x20, 0xBA, 0x19, 0x200000));
        sim::HubDescription& h = d.hubs[0];
        h.strings.runningHubId = c.runningId;
        h.strings.bonding = c.bonding;
        h.strings.staticVersion = c.version;
        h.strings.chipCode = c.chipCode;
        if (!c.toolStrings) h.strings.identity.clear();
        if (c.maskRom && c.toolStrings) {
            h.bootsMaskRom = true;
            h.maskRomBcdDevice = c.bcdDevice;
        } else {
            h.usb3->bcdDevice = h.usb2->bcdDevice = c.bcdDevice;
        }
        if (!c.tag.empty()) {
            // The image of the firmware it runs carries the chip tag.
            const Bytes image = HubImageBuilder(4).ChipTag(c.tag).Version(c.bcdDevice).Build();
            h.flashImages.push_back({c.tagInBank1 ? 0x10000u : 0u, image});
        } else if (!c.maskRom) {
            // The firmware it runs carries no chip tag: only the case's strings identify the chip.
            if (std::optional<HubImageBuilder> image = testing_support::RunningFirmware(h))
                testing_support::PlaceFirmware(h, image->NoChipTag());
        }
        return d;
    }
};

TEST_F(IdentifyOnDock, EachChipKindIsIdentifiedInEitherCode) {
    const std::pair<IdentifyCase, Expected> cases[] = {
        // Running firmware: the running part code, else the chip tag of the image.
        {{"Fw5801", "5801001", '0', '3', false, 0x0420}, {2, false}},
        {{"Fw5813", "5813001", '0', '3', false, 0x0420}, {2, false}},
        {{"Fw5826NoBonding", "5826001", '0', '3', false, 0x0520}, {7, false}},
        {{"Fw5826Bit2Version1", "5826001", '4', '1', false, 0x0520}, {7, false}},
        {{"Fw5839TypeC", "5839001", '2', '3', false, 0x0520}, {9, false}},
        {{"Fw5869", "5869001", '0', '3', false, 0x0620}, {11, false}},
        {{"Fw6869", "6869102", '8', '3', false, 0x0620}, {11, false}},
        {{"Fw5906", "5906001", '0', '3', false, 0x0720}, {13, false}},
        {{"Fw5917Spi", "5917001", '8', '3', false, 0x0530}, {14, false}},
        {{"Fw5917TypeC", "5917001", '4', '3', false, 0x0530}, {15, false}},
        {{"Fw5924", "5924001", '0', '3', false, 0x0820}, {16, false}},
        {{"TagKvi5801", "0000000", '0', '3', false, 0x0620, "KVI5801"}, {2, false}},
        {{"TagQrb5869", "0000000", '0', '3', false, 0x0620, "QRB5869"}, {11, false}},
        {{"Tag5917InBank1", "0000000", 'G', '3', false, 0x0620, "KVI5917", true, "5917"}, {15, false}},
        {{"TagInBank0For5869Parts", "0000000", 'G', '3', false, 0x0620, "KVI5826", false, "5869"}, {9, false}},
        {{"NoCodeNoTag", "0000000", '0', '3', false, 0x0620}, {CHIP_ID_UNKNOWN, false}},
        // The mask-ROM code: bcdDevice and bonding digit.
        {{"Rom0401", "5869001", '0', '3', true, 0x0401}, {2, true}},
        {{"Rom0501NoBonding", "5869001", '0', '3', true, 0x0501}, {7, true}},
        {{"Rom0512TypeC", "5869001", '2', '2', true, 0x0512}, {9, true}},
        {{"Rom0520Spi", "5869001", '8', '3', true, 0x0520}, {14, true}},
        {{"Rom0521TypeC", "5869001", '0', '3', true, 0x0521}, {15, true}},
        {{"Rom0601", "5869001", '0', '3', true, 0x0601}, {11, true}},
        {{"Rom0164", "5869001", '0', '3', true, 0x0164}, {12, true}},
        {{"Rom0650", "5869001", '0', '3', true, 0x0650}, {12, true}},
        {{"Rom0700", "5869001", '0', '3', true, 0x0700}, {13, true}},
        {{"Rom0800", "5869001", '0', '3', true, 0x0800}, {16, true}},
        {{"RomOutsideTheRows", "5869001", '0', '3', true, 0x0300}, {0, true}},
        {{"RomUnknownPart", "5869001", '0', '3', true, 0x0601, {}, false, "5869", true, false}, {CHIP_ID_UNKNOWN, true}},
        // Without vendor strings the bcdDevice alone tells the mask-ROM code.
        {{"NoStringsRomBcd", "", '0', '3', true, 0x0601, {}, false, "5869", false}, {11, true}},
        {{"NoStringsFirmwareTag", "", '0', '3', false, 0x0620, "KVI6869", false, "5869", false}, {11, false}},
    };
    for (const auto& [c, expected] : cases) {
        SCOPED_TRACE(c.name);
        Build(Describe(c));
        EXPECT_EQ(engine->HubInitial(0), expected.kind) << engine->LastError();
        EXPECT_EQ(engine->ChipKind(0), expected.kind);
        EXPECT_EQ(engine->IsHubMaskRom(0), expected.maskRom);
        if (c.knownPart) {
            EXPECT_EQ(engine->HubFlash(0).flashIndex, 1) << "part B";
        }
        if (c.toolStrings) {
            const KvToolString& tool = engine->ToolStringEntry(0);
            EXPECT_EQ(std::string(tool.StaticStr.RunningHubID), c.runningId);
            EXPECT_EQ(tool.DynamicStr[0], c.maskRom ? 'M' : '0');
        } else {
            EXPECT_EQ(engine->ToolStringEntry(0).InstanceID[0], '\0');
        }
        EXPECT_EQ(engine->PrimaryBlock()->devices[0].bcdDevice, c.bcdDevice);
        EXPECT_EQ(dock->Violations().Size(), 0u) << dock->Violations().Entries().front().detail;
    }
}

TEST_F(IdentifyOnDock, TwoHubsAreIdentifiedEachByItsOwnStrings) {
    sim::DockDescription d = OneHub(PartB());
    d.hubs.push_back(sim::HubDescription::Twin(0x32, 0x22, PartB()));
    d.hubs[1].strings.runningHubId = "5924001";
    Build(testing_support::WithRunningFirmware(d));
    EXPECT_EQ(engine->HubInitial(1), 16);
    EXPECT_EQ(engine->HubInitial(0), 11);
    EXPECT_EQ(engine->ChipKind(1), 16) << "each hub keeps its own kind";
}

// ---- The switch into the mask-ROM code ----

struct SwitchCase {
    const char* name;
    std::string runningId;
    char bonding;
    uint16_t maskRomBcd;
    int kind;
    sim::MaskRomSwitch setting;
};

TEST_F(IdentifyOnDock, TheSwitchBringsTheHubBackInItsMaskRomCode) {
    using S = sim::MaskRomSwitch;
    const SwitchCase cases[] = {
        {"5869", "5869001", '0', 0x0601, 11, S::ModeRequestAlone},
        {"5869NeedsRegister", "5869001", '0', 0x0601, 11, S::NeedsRegister},
        {"5917NeedsRegister", "5917001", '8', 0x0520, 14, S::NeedsRegister},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DockDescription d = OneHub(PartB());
        d.hubs[0].strings.runningHubId = c.runningId;
        d.hubs[0].strings.bonding = c.bonding;
        d.hubs[0].maskRomBcdDevice = c.maskRomBcd;
        sim::DockModelSettings settings;
        settings.maskRomSwitch = c.setting;
        Build(testing_support::WithRunningFirmware(d), settings);
        ASSERT_EQ(engine->HubInitial(0), c.kind);
        ASSERT_FALSE(engine->IsHubMaskRom(0));
        const uint32_t serial = dock->ListSerial();
        const uint32_t handle = dock->Handle(0, sim::UsbSide::Usb3);

        EXPECT_EQ(engine->SwitchHubToMaskCode(0), 0);
        const std::vector<sim::RequestLogEntry> sent = dock->UsbRequests();
        ASSERT_GE(sent.size(), 2u);
        const sim::UsbSetup& reg = sent[sent.size() - 2].setup;
        EXPECT_EQ(reg.request, 0x73);
        EXPECT_EQ(reg.index, 0x06FF);
        EXPECT_EQ(sent[sent.size() - 2].dataOut, std::vector<uint8_t>{1});
        EXPECT_EQ(sent.back().setup.request, 0x81);
        EXPECT_EQ(sent.back().setup.value, 0x0002);
        EXPECT_TRUE(dock->Hub(0).RunsMaskRom());
        EXPECT_NE(dock->ListSerial(), serial);
        EXPECT_NE(dock->Handle(0, sim::UsbSide::Usb3), handle);

        ASSERT_EQ(engine->ReopenDevice(), kvi::kOk);
        EXPECT_EQ(engine->PrimaryBlock()->devices[0].bcdDevice, c.maskRomBcd);
        EXPECT_EQ(engine->HubInitial(0), c.kind) << "the same chip, now by its mask-ROM bcdDevice";
        EXPECT_TRUE(engine->IsHubMaskRom(0));
        const size_t before = dock->UsbRequests().size();
        EXPECT_EQ(engine->SwitchHubToMaskCode(0), 1) << "already there";
        EXPECT_EQ(dock->UsbRequests().size(), before) << "nothing sent";
        EXPECT_EQ(dock->Violations().Size(), 0u);
    }
}

TEST_F(IdentifyOnDock, ASwitchThatCannotSetTheRegisterFails) {
    Build(testing_support::WithRunningFirmware(OneHub(PartB())));
    FailNext(0x73, sim::FaultKind::Stall);
    EXPECT_EQ(engine->SwitchHubToMaskCode(0), 255);
    EXPECT_FALSE(dock->Hub(0).RunsMaskRom());
    EXPECT_NE(dock->UsbRequests().back().setup.request, 0x81) << "no restart after a failed register write";
}

// ---- Requests on the side of the identification ----

TEST_F(IdentifyOnDock, AUsb2MaskRomHubOf0610GetsItsDp1RegistersFixed) {
    sim::DockDescription d;
    d.hubs.push_back(sim::HubDescription::Usb2Only(0x21, PartB()));
    d.hubs[0].bootsMaskRom = true;
    d.hubs[0].maskRomBcdDevice = 0x0610;
    Build(d, {}, "");
    dock->Hub(0).SetRegister(0x0A8E, 0x77);
    dock->Hub(0).SetRegister(0x0A96, 0x12);
    EXPECT_EQ(engine->HubInitial(0), 11);
    EXPECT_EQ(dock->Hub(0).Register(0x0A8E), 0x00);
    EXPECT_EQ(dock->Hub(0).Register(0x0A96), 0x12);
    int writes = 0;
    for (const sim::RequestLogEntry& r : dock->UsbRequests()) writes += r.setup.request == 0x73 ? 1 : 0;
    EXPECT_EQ(writes, 4);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

// The part-number step reads the firmware-update I/O only for a hub whose vendor string asks for
// it (character 2), and switches it on only when it reads 1; naming the maker's Power Delivery
// controller (character 12) asks for nothing.
TEST_F(IdentifyOnDock, AHubWhoseVendorStringAsksSwitchesOnItsFirmwareUpdateIo) {
    const struct {
        const char* name;
        bool asks;
        bool kvPd;
        uint8_t io;
        bool read;
        std::optional<uint16_t> switched;
    } cases[] = {
        {"asked, reads 1", true, false, 1, true, 1},
        {"asked, reads 0", true, false, 0, true, std::nullopt},
        {"asked beside the maker's controller, reads 1", true, true, 1, true, 1},
        {"not asked, the maker's controller named", false, true, 1, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DockDescription d = OneHub(PartB());
        d.hubs[0].strings.firmwareUpdateIo = c.asks;
        d.hubs[0].strings.kvPd = c.kvPd;
        sim::DockModelSettings settings;
        settings.firmwareUpdateIoByte = c.io;
        Build(testing_support::WithRunningFirmware(d), settings);
        EXPECT_EQ(engine->HubInitial(0), 11);
        EXPECT_EQ(dock->Hub(0).IoControl(), c.switched);
        bool read = false;
        for (const sim::RequestLogEntry& r : dock->UsbRequests())
            read = read || (r.setup.requestType == 0xC0 && r.setup.request == 0x90);
        EXPECT_EQ(read, c.read);
    }
}

}  // namespace
}  // namespace engine_dock
