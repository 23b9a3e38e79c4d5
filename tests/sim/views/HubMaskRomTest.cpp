// A hub's switch into its mask-ROM code seen from every view of the dock: it comes back as a new
// device (list serial, handles) with the mask-ROM bcdDevice in the driver's list and in its
// device descriptor, and its dynamic string starts with 'M'.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PortsFixture.h"
#include "support/DockImages.h"

namespace {

using docktest::PortsTest;
using sim::UsbSide;

// The bcdDevice values that hub 0 reports under its firmware and under its mask-ROM code; the
// checks tell the two codes apart only because these values differ.
constexpr uint16_t kFirmwareBcd = 0x0620;
constexpr uint16_t kMaskRomBcd = 0x0512;

// One twin hub running the firmware (kFirmwareBcd) in its bank A.
sim::DockDescription OneHub() {
    sim::DockDescription d;
    d.listSerial = 4;
    d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, docktest::TestPart()));
    d.hubs[0].rootPort = 1;
    d.hubs[0].maskRomBcdDevice = kMaskRomBcd;
    testing_support::PlaceRunningFirmware(d);
    return d;
}

class HubMaskRom : public PortsTest {
protected:
    // Rebuilds the dock with the given settings. The old port host and ports are dropped first
    // because they refer to the old dock. New ports are then installed as both the hub ports and
    // the device tree of a host copied from the current one.
    void BuildWith(const sim::DockDescription& d, const sim::DockModelSettings& settings) {
        portsHost.reset();
        ports.reset();
        Build(d, settings);
        ports = std::make_unique<sim::VirtualHubPorts>(*dock);
        platform::Host h = platform::Current();
        h.hubPorts = ports.get();
        h.deviceTree = ports.get();
        portsHost.emplace(h);
    }
    // The hub side's device descriptor and the text of string `index`, as its parent's port tells.
    struct PortView {
        uint16_t bcdDevice = 0;
        std::string text;
    };
    // Opens the parent hub of hub 0's given side, then reads the 18-byte device descriptor and
    // string `index` through that parent's port before closing the parent. bcdDevice is taken from
    // bytes 12 and 13, low byte first. The string's UTF-16 characters start at byte 2, and only
    // their low bytes are kept. A failed read leaves bcdDevice 0 or the text empty.
    PortView View(UsbSide side, uint8_t index) {
        PortView view;
        const sim::UsbNode& node = ports->Topology().Node(ports->Topology().HubNode(0, side));
        const platform::HubHandle root = platform::HubPorts().Open(
            sim::UsbTopology::InterfacePath(ports->Topology().Node(node.parent).linkName));
        if (std::optional<std::vector<uint8_t>> d = Descriptor(root, node.port, 0x0100, 18))
            view.bcdDevice = static_cast<uint16_t>((*d)[12] | (*d)[13] << 8);
        if (std::optional<std::vector<uint8_t>> s = Descriptor(root, node.port, static_cast<uint16_t>(0x0300 | index), 255)) {
            for (size_t i = 2; i + 1 < s->size(); i += 2) view.text += static_cast<char>((*s)[i]);
        }
        platform::HubPorts().Close(root);
        return view;
    }
    // One bcdDevice per filter driver record, in record order.
    std::vector<uint16_t> ListedBcdDevices() {
        std::vector<uint16_t> out;
        for (const docktest::WireRecord& r : records) out.push_back(r.bcdDevice);
        return out;
    }
    // When armRegister is set, first writes 1 to register 0x06FF, then sends request 0x81 with
    // value 2. Returns false as soon as either request fails.
    bool SwitchRequest(bool armRegister) {
        if (armRegister && !Send(0x40, 0x73, 0x0004, 0x06FF, 1, {1}).ok) return false;
        return Send(0x40, 0x81, 0x0002, 0, 0).ok;
    }
};

struct SwitchCase {
    const char* name;
    sim::MaskRomSwitch setting;
    bool armRegister;
    // Whether the hub is expected to run its mask-ROM code after the switch request.
    bool maskRom;
};

TEST_F(HubMaskRom, TheSwitchReenumeratesTheHubInItsMaskRomCode) {
    using S = sim::MaskRomSwitch;
    // With NeedsRegister, the bare switch request is still accepted, but the hub keeps its
    // firmware unless the register was armed first.
    const SwitchCase cases[] = {
        {"ModeRequestAloneBare", S::ModeRequestAlone, false, true},
        {"ModeRequestAloneArmed", S::ModeRequestAlone, true, true},
        {"NeedsRegisterBare", S::NeedsRegister, false, false},
        {"NeedsRegisterArmed", S::NeedsRegister, true, true},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DockModelSettings settings;
        settings.maskRomSwitch = c.setting;
        BuildWith(OneHub(), settings);

        const uint32_t oldSerial = serial;
        const uint32_t oldHandle = records.at(0).handle;
        // The twin hub has two records, one for each side, both under firmware before the switch.
        EXPECT_EQ(ListedBcdDevices(), (std::vector<uint16_t>{kFirmwareBcd, kFirmwareBcd}));
        ASSERT_TRUE(SwitchRequest(c.armRegister));
        // The switch re-enumerates the hub, so the records taken before it are stale until
        // Enumerate refreshes them.
        EXPECT_FALSE(Send(0x40, 0x81, 0x0001, 0, 0).ok) << "the old list is stale";
        Enumerate();
        EXPECT_NE(serial, oldSerial);
        EXPECT_NE(records.at(0).handle, oldHandle);
        EXPECT_EQ(dock->Hub(0).RunsMaskRom(), c.maskRom);
        const uint16_t bcd = c.maskRom ? kMaskRomBcd : kFirmwareBcd;
        EXPECT_EQ(ListedBcdDevices(), (std::vector<uint16_t>{bcd, bcd}));
        for (UsbSide side : {UsbSide::Usb3, UsbSide::Usb2}) {
            // The USB 3 side is read through string 0x85 and the USB 2 side through 0x82; either
            // string starts with 'M' under the mask-ROM code and with '0' under the firmware.
            const PortView view = View(side, side == UsbSide::Usb3 ? 0x85 : 0x82);
            EXPECT_EQ(view.bcdDevice, bcd);
            ASSERT_FALSE(view.text.empty());
            EXPECT_EQ(view.text[0], c.maskRom ? 'M' : '0');
        }
        ASSERT_TRUE(Send(0x40, 0x81, 0x0001, 0, 0).ok) << "either code answers the flash requests";
        EXPECT_EQ(ReadStatus(), 0x00);
        EXPECT_EQ(dock->Violations().Size(), 0u);
    }
}

TEST_F(HubMaskRom, TheMaskRomCodeMayAnswerStringsOfItsOwn) {
    sim::DockDescription d = OneHub();
    // The mask-ROM strings are the firmware's with two fields changed, so the switch shows only in
    // those fields.
    sim::HubStringFacts own = d.hubs[0].strings;
    own.runningHubId = "0000000";
    own.bonding = '2';
    d.hubs[0].maskRomStrings = own;
    BuildPorts(d);
    const std::string firmware = View(UsbSide::Usb3, 0x84).text;
    ASSERT_TRUE(SwitchRequest(false));
    Enumerate();
    // Characters 14 to 20 of string 0x84 carry the running hub ID, and characters 0 and 9 of
    // string 0x82 carry the 'M' and the bonding character.
    EXPECT_EQ(View(UsbSide::Usb3, 0x84).text.substr(14, 7), "0000000");
    EXPECT_EQ(View(UsbSide::Usb2, 0x82).text.substr(0, 1) + View(UsbSide::Usb2, 0x82).text.substr(9, 1), "M2");
    // Without bootsMaskRom, a reattach boots the firmware again and its strings return.
    dock->Reattach(0);
    Enumerate();
    EXPECT_EQ(View(UsbSide::Usb3, 0x84).text, firmware) << "the firmware's strings again";
}

TEST_F(HubMaskRom, AHubThatBootsItsMaskRomCodeRunsItAfterEveryReboot) {
    sim::DockDescription d = OneHub();
    d.hubs[0].bootsMaskRom = true;  // despite the valid firmware in its flash
    BuildPorts(d);
    // bootsMaskRom holds through a reattach, a reset and a replug alike.
    EXPECT_TRUE(dock->Hub(0).RunsMaskRom());
    EXPECT_EQ(ListedBcdDevices(), (std::vector<uint16_t>{kMaskRomBcd, kMaskRomBcd}));
    dock->Reattach(0);
    EXPECT_TRUE(dock->Hub(0).RunsMaskRom());
    dock->Reset();
    EXPECT_TRUE(dock->Hub(0).RunsMaskRom());
    dock->Replug();
    EXPECT_TRUE(dock->Hub(0).RunsMaskRom());
    Enumerate();
    EXPECT_EQ(View(UsbSide::Usb2, 0x82).text[0], 'M');
}

// The hub driver reads the hub (its descriptors, its strings) on one thread while another switches
// it into its mask-ROM code and re-attaches it, round after round: each read finds one code or the
// other.
TEST_F(HubMaskRom, TheHubDriverReadsTheHubWhileAnotherThreadSwitchesAndReattachesIt) {
    BuildPorts(OneHub());
    std::atomic<bool> done{false};
    std::thread switcher([&] {
        for (int round = 0; round < 50; ++round) {
            Enumerate();
            EXPECT_TRUE(SwitchRequest(false));
            // Each round ends with a reattach, which boots the firmware again, so the hub runs its
            // firmware once the loop is over.
            dock->Reattach(0);
        }
        done = true;
    });
    std::set<uint16_t> seen;
    while (!done) seen.insert(View(UsbSide::Usb3, 0x85).bcdDevice);
    switcher.join();
    for (uint16_t bcd : seen) EXPECT_TRUE(bcd == kFirmwareBcd || bcd == kMaskRomBcd) << std::hex << bcd;
    EXPECT_FALSE(dock->Hub(0).RunsMaskRom());
}

TEST_F(HubMaskRom, TheMaskRomCodeForwardsNoPdBridgeUnlessSetSo) {
    for (bool forwards : {false, true}) {
        SCOPED_TRACE(forwards);
        sim::DockDescription d = OneHub();
        d.hubs[0].bootsMaskRom = true;
        d.hubs[0].pd = sim::PdControllerDescription{};
        sim::DockModelSettings settings;
        settings.maskRomForwardsPdBridge = forwards;
        BuildWith(d, settings);
        // Vendor request 0xA9 is answered only when the mask-ROM code forwards it; otherwise it is
        // logged once as an unknown request.
        EXPECT_EQ(Send(0xC0, 0xA9, 0x000A, 0, 2).ok, forwards);
        EXPECT_EQ(dock->Violations().Count(sim::ViolationKind::UnknownRequest), forwards ? 0u : 1u);
    }
}

}  // namespace
