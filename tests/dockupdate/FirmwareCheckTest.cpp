// The check that ends a dialog run: each row's chip is the one the dialog updated for that row, on
// a dock of two hubs where the first hub of a kind is not every row's; a Power Delivery row's is
// the controller its image names, whatever the row's number. Every chip no row names, and every
// image a hub keeps in its flash, must run what it ran before the run.
#include "dockupdate/FirmwareCheck.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "agent/AgentDockFixture.h"
#include "programmers/hub/HubUpdateDock.h"
#include "programmers/pd/PdDockFixture.h"
#include "sim/dock/DockFirmware.h"
#include "sim/dock/VirtualDock.h"
#include "support/DockImages.h"
#include "support/HubImageBuilder.h"
#include "support/PdImageBuilder.h"
#include "support/ScratchFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kOld = 0x0101;
constexpr uint16_t kNew = 0x0102;

struct RowsCase {
    const char* name;
    std::string items;  // IspItems
    uint16_t hubs[2];   // what each series-5 hub runs
    uint16_t pds[2];    // what each hub's Power Delivery controller runs; the second hub names its own
    bool updated;
    std::string said;   // a line the check must say; {folder} stands for the images' folder
    // The Power Delivery images' slave-address byte, which names their controller: 0x21 controller
    // 0, 0x61 controller 1, any other none.
    uint8_t pdSlave = 0x21;
    // The images' checksums fail, as in a damaged file: their headers still name their versions.
    bool damaged = false;
    // The first hub's chip (the second's is of series 5); a hub whose `pds` is 0 has no controller.
    hubupdate::Chip firstChip = hubupdate::Series5();
    // The host-bridge image the first hub keeps in its flash, and the one it kept before the run (0:
    // none).
    uint16_t hostBridge = 0;
    uint16_t hostBridgeBefore = 0;
    // What the second hub ran before the run (0: what it runs now).
    uint16_t secondHubBefore = 0;
    // The image of its own firmware the first hub keeps in its bank B, the bank it does not run,
    // and the one it kept there before the run (0: none).
    uint16_t otherBank = 0;
    uint16_t otherBankBefore = 0;
    // Every chip no row names, and every image a hub keeps, runs what it ran before the run.
    bool kept = true;
};

void PrintTo(const RowsCase& c, std::ostream* out) { *out << c.name; }

class FirmwareCheckTest : public ::testing::TestWithParam<RowsCase> {
protected:
    std::string Write(const std::string& name, const Bytes& bytes) {
        m_scratch.Write(name, std::string(bytes.begin(), bytes.end()));
        return m_scratch.Path(name);
    }

    testing_support::ScratchFolder m_scratch;
};

// The row's dock, its second hub running `secondHub`, its first keeping the host-bridge image
// `hostBridge` and its own image `otherBank` in its bank B (0: none).
sim::DockDescription Described(const RowsCase& c, uint16_t secondHub, uint16_t hostBridge, uint16_t otherBank) {
    sim::DockDescription d;
    for (size_t h = 0; h < 2; ++h) {
        sim::HubDescription hub = agent_test::Hub(h == 0 ? c.firstChip : hubupdate::Series5(),
                                                  static_cast<uint8_t>(2 + h), h == 0 ? c.hubs[0] : secondHub,
                                                  static_cast<uint32_t>(0x31 + h), static_cast<uint32_t>(0x21 + h));
        if (c.pds[h] != 0) hub.pd = pd_test::RunningPd(c.pds[h], 2);
        hub.strings.kvPd = h == 1;
        d.hubs.push_back(hub);
    }
    // A series 5 hub keeps its host-bridge image in banks of its own, bank A at 192 KB.
    if (hostBridge != 0) {
        d.hubs[0].flashImages.push_back(
            {0x30000, testing_support::HubImageBuilder(5).BankTag("HOST").SizeKb(32).Version(hostBridge).Build()});
    }
    if (otherBank != 0) {
        testing_support::PlaceFirmware(d.hubs[0], *testing_support::FirmwareImage(d.hubs[0], otherBank),
                                       sim::BootBank::B);
    }
    return d;
}

TEST_P(FirmwareCheckTest, EachRowIsCheckedOnTheChipTheDialogUpdatedForIt) {
    const RowsCase& c = GetParam();
    sim::VirtualDock was(Described(c, c.secondHubBefore != 0 ? c.secondHubBefore : c.hubs[1], c.hostBridgeBefore,
                                   c.otherBankBefore));
    const std::vector<sim::DockChip> before = sim::DockFirmware::ListWithKeptImages(was);
    sim::VirtualDock dock(Described(c, c.hubs[1], c.hostBridge, c.otherBank));
    testing_support::HubImageBuilder hubBuilder(5);
    hubBuilder.Version(kNew).BondingByte('8');
    testing_support::PdImageBuilder pdBuilder;
    pdBuilder.SizeKb(32).Version(pd_test::kNewVersion).Seed(2).SlaveAddress(c.pdSlave);
    if (c.damaged) {
        hubBuilder.WrongChecksum();
        pdBuilder.WrongChecksum();
    }
    const std::string hubImage = Write("hub.bin", hubBuilder.Build());
    const std::string pdImage = Write("pd.bin", pdBuilder.Build());
    m_scratch.Write("KVHub.ini", "[KVHub]\nIspItems=" + c.items + "\n[Hub1]\nBinFile=" + hubImage + "\n[Hub2]\nBinFile=" +
                                     hubImage + "\n[PD1]\nBinFile=" + pdImage + "\n[PD2]\nBinFile=" + pdImage + "\n");
    std::vector<std::string> said;
    const dockupdate::FirmwareCheck::Say say = [&said](const std::string& line) { said.push_back(line); };
    const std::vector<dockupdate::UpdatedChip> rows =
        dockupdate::FirmwareCheck::DialogItems(dock, m_scratch.Path("KVHub.ini"));
    const bool updated = dockupdate::FirmwareCheck::EveryChipUpdated(dock, rows, say);
    EXPECT_EQ(updated, c.updated);
    EXPECT_EQ(dockupdate::FirmwareCheck::UnnamedChipsKept(dock, before, rows, say), c.kept);
    std::string expected = c.said;
    const size_t folder = expected.find("{folder}");
    if (folder != std::string::npos) expected.replace(folder, 8, m_scratch.Path());
    bool found = false;
    for (const std::string& line : said) found = found || line.find(expected) != std::string::npos;
    EXPECT_TRUE(found) << expected << "\n" << ::testing::PrintToString(said);
}

constexpr uint16_t kPdOld = pd_test::kOldVersion;
constexpr uint16_t kPdNew = pd_test::kNewVersion;

INSTANTIATE_TEST_SUITE_P(
    Rows, FirmwareCheckTest,
    ::testing::Values(
        RowsCase{"two hub rows, the second hub not updated", "77", {kNew, kOld}, {kPdOld, kPdOld}, false,
                 "Not updated: hub 2: hub 2 (hub) runs 0x0101, the image"},
        RowsCase{"two hub rows, both updated", "77", {kNew, kNew}, {kPdOld, kPdOld}, true,
                 "Every chip updated runs the version of its image: hub 1: hub 1 (hub); hub 2: hub 2 (hub)."},
        RowsCase{"the controller row on the hub that names it, updated", "4", {kOld, kOld}, {kPdOld, kPdNew}, true,
                 "Every chip updated runs the version of its image: hub 2: Power Delivery controller 0 (pd)."},
        RowsCase{"the controller row on the hub that names it, not updated", "4", {kOld, kOld}, {kPdNew, kPdOld},
                 false, "Not updated: hub 2: Power Delivery controller 0 (pd) runs 1201"},
        // Each image names controller 0, which both rows wrote: the second row is no second chip.
        RowsCase{"a hub row and two controller rows whose images name controller 0, updated", "744", {kNew, kOld},
                 {kPdOld, kPdNew}, true,
                 "Every chip updated runs the version of its image: hub 1: hub 1 (hub); hub 2: Power Delivery "
                 "controller 0 (pd)."},
        RowsCase{"two controller rows whose images name controller 0, not updated", "44", {kOld, kOld},
                 {kPdNew, kPdOld}, false, "Not updated: hub 2: Power Delivery controller 0 (pd) runs 1201"},
        RowsCase{"the controller row whose image names controller 1, which the hub lacks", "4", {kOld, kOld},
                 {kPdNew, kPdNew}, false, "Not updated: hub 2: no Power Delivery controller 1, the image", 0x61},
        RowsCase{"the controller row whose image names no controller", "4", {kOld, kOld}, {kPdNew, kPdNew}, false,
                 "Not updated: hub 2: the image names no Power Delivery controller, the image {folder}pd.bin "
                 "carries 1302",
                 0x41},
        // A damaged image is no update, whatever the chip runs: the hub may run the version the
        // damaged file's header names from an earlier update or another file.
        RowsCase{"a damaged hub image, the hub running its old firmware", "7", {kOld, kOld}, {kPdOld, kPdOld}, false,
                 "Not updated: hub 1: hub 1 (hub) runs 0x0101, the image {folder}hub.bin names 0x0102 but is no "
                 "image the chip would boot",
                 0x21, true},
        RowsCase{"a damaged hub image, the hub running the version its header names", "7", {kNew, kOld},
                 {kPdOld, kPdOld}, false,
                 "Not updated: hub 1: hub 1 (hub) runs 0x0102, the image {folder}hub.bin names 0x0102 but is no "
                 "image the chip would boot",
                 0x21, true},
        RowsCase{"a damaged controller image, the controller running the version its header names", "4",
                 {kOld, kOld}, {kPdOld, kPdNew}, false,
                 "Not updated: hub 2: Power Delivery controller 0 (pd) runs 1302, the image {folder}pd.bin names "
                 "1302 but is no image the chip would boot",
                 0x21, true},
        // What no row names must run what it ran before the run: another version fails the run as
        // much as none does.
        RowsCase{.name = "a hub no row names, running another version than before",
                 .items = "7",
                 .hubs = {kNew, kNew},
                 .pds = {kPdOld, kPdOld},
                 .updated = true,
                 .said = "Not kept: hub 2: hub 2 (hub) runs 0x0102, where it ran 0x0101 before the update",
                 .secondHubBefore = kOld,
                 .kept = false},
        RowsCase{.name = "a host-bridge image no row names, of another version than before",
                 .items = "7",
                 .hubs = {kNew, kOld},
                 .pds = {kPdOld, kPdOld},
                 .updated = true,
                 .said = "Not kept: hub 1: host-bridge image in the hub's flash (hb) runs 0x0103, where it ran "
                         "0x0102 before the update",
                 .hostBridge = 0x0103,
                 .hostBridgeBefore = 0x0102,
                 .kept = false},
        RowsCase{.name = "a host-bridge image no row names, lost",
                 .items = "7",
                 .hubs = {kNew, kOld},
                 .pds = {kPdOld, kPdOld},
                 .updated = true,
                 .said = "Not kept: hub 1: host-bridge image in the hub's flash (hb) runs none, where it ran 0x0102 "
                         "before the update",
                 .hostBridgeBefore = 0x0102,
                 .kept = false},
        RowsCase{.name = "a host-bridge image no row names, kept where none was",
                 .items = "7",
                 .hubs = {kNew, kOld},
                 .pds = {kPdOld, kPdOld},
                 .updated = true,
                 .said = "Not kept: hub 1: host-bridge image in the hub's flash (hb) runs 0x0102, where it ran none "
                         "before the update",
                 .hostBridge = 0x0102,
                 .kept = false},
        // The image of a hub's own firmware in the bank it does not run is one the hub keeps: no row
        // that does not write the hub may change it; a hub row may (the hub's banks are its to fill).
        RowsCase{.name = "the hub's image in its other bank, no row naming the hub, lost",
                 .items = "4",
                 .hubs = {kOld, kOld},
                 .pds = {kPdOld, kPdNew},
                 .updated = true,
                 .said = "Not kept: hub 1: hub's image in its other bank (hub) runs none, where it ran 0x0101 "
                         "before the update",
                 .otherBankBefore = kOld,
                 .kept = false},
        RowsCase{.name = "the hub's image in its other bank, no row naming the hub, of another version",
                 .items = "4",
                 .hubs = {kOld, kOld},
                 .pds = {kPdOld, kPdNew},
                 .updated = true,
                 .said = "Not kept: hub 1: hub's image in its other bank (hub) runs 0x0100, where it ran 0x0101 "
                         "before the update",
                 .otherBank = 0x0100,
                 .otherBankBefore = kOld,
                 .kept = false},
        RowsCase{.name = "the hub's image in its other bank, no row naming the hub, kept where none was",
                 .items = "4",
                 .hubs = {kOld, kOld},
                 .pds = {kPdOld, kPdNew},
                 .updated = true,
                 .said = "Not kept: hub 1: hub's image in its other bank (hub) runs 0x0101, where it ran none "
                         "before the update",
                 .otherBank = kOld,
                 .kept = false},
        RowsCase{.name = "the hub's image in its other bank, a row writing the hub",
                 .items = "7",
                 .hubs = {kNew, kOld},
                 .pds = {kPdOld, kPdOld},
                 .updated = true,
                 .said = "Every chip updated runs the version of its image: hub 1: hub 1 (hub).",
                 .otherBank = kNew,
                 .otherBankBefore = kOld},
        // A series 3 hub without a controller keeps no Power Delivery image: nothing to read, nothing
        // failed.
        RowsCase{.name = "a controller row on a hub that keeps no Power Delivery image",
                 .items = "3",
                 .hubs = {kOld, kOld},
                 .pds = {0, kPdOld},
                 .updated = true,
                 .said = "Not checked: hub 1: the dock keeps no pd that can be read, the image {folder}pd.bin "
                         "carries no version",
                 .firstChip = {"6469", "5869"}}),
    [](const ::testing::TestParamInfo<RowsCase>& info) {
        std::string name;
        for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// A run that ends without the re-plug ends saying which hubs the dock has in ISP mode, as the dock
// tells it: the hubs a mode request put there and none took out.
TEST(LeftInIspMode, NamesEachHubTheDockHasInIspMode) {
    constexpr const char* kGone = " (its USB functions are gone until the dock is re-plugged)";
    const struct {
        std::vector<size_t> entered;  // the hubs sent into ISP mode
        std::vector<size_t> left;     // then sent out of it
        std::string said;
    } cases[] = {
        {{}, {}, "Left in ISP mode: none."},
        {{0}, {0}, "Left in ISP mode: none."},
        {{1}, {}, std::string("Left in ISP mode: hub 2") + kGone + "."},
        {{0, 1}, {}, std::string("Left in ISP mode: hub 1") + kGone + "; hub 2" + kGone + "."},
        {{0, 1}, {1}, std::string("Left in ISP mode: hub 1") + kGone + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        sim::DockDescription d;
        for (size_t h = 0; h < 2; ++h) {
            d.hubs.push_back(agent_test::Hub(hubupdate::Series5(), static_cast<uint8_t>(2 + h), kOld,
                                             static_cast<uint32_t>(0x31 + h), static_cast<uint32_t>(0x21 + h)));
        }
        sim::VirtualDock dock(d);
        const auto mode = [&dock](size_t hub, uint16_t value) {
            ASSERT_EQ(dock.Hub(hub).Control({0x40, 0x81, value, 0, 0}, nullptr), sim::HubAnswer::Done);
        };
        for (const size_t hub : c.entered) mode(hub, 0x0001);
        for (const size_t hub : c.left) mode(hub, 0x0000);
        EXPECT_EQ(dockupdate::FirmwareCheck::LeftInIspMode(dock), c.said);
    }
}

}  // namespace
