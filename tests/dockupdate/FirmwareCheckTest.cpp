// The check that ends a dialog run: each row's chip is the one the dialog updated for that row, on
// a dock of two hubs where the first hub of a kind is not every row's; a Power Delivery row's is
// the controller its image names, whatever the row's number.
#include "dockupdate/FirmwareCheck.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "agent/AgentDockFixture.h"
#include "programmers/hub/HubUpdateDock.h"
#include "programmers/pd/PdDockFixture.h"
#include "sim/dock/VirtualDock.h"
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
    std::string said;   // a line the check must say
    int pdPort = 0;     // the controller the Power Delivery images name by their slave-address byte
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

TEST_P(FirmwareCheckTest, EachRowIsCheckedOnTheChipTheDialogUpdatedForIt) {
    const RowsCase& c = GetParam();
    sim::DockDescription d;
    for (size_t h = 0; h < 2; ++h) {
        sim::HubDescription hub = agent_test::Hub(hubupdate::Series5(), static_cast<uint8_t>(2 + h), c.hubs[h],
                                                  static_cast<uint32_t>(0x31 + h), static_cast<uint32_t>(0x21 + h));
        hub.pd = pd_test::RunningPd(c.pds[h], 2);
        hub.strings.kvPd = h == 1;
        d.hubs.push_back(hub);
    }
    sim::VirtualDock dock(d);
    const std::string hubImage = Write("hub.bin", testing_support::HubImageBuilder(5).Version(kNew).BondingByte('8').Build());
    const std::string pdImage = Write(
        "pd.bin",
        testing_support::PdImageBuilder().SizeKb(32).Version(pd_test::kNewVersion).Seed(2).Port(c.pdPort).Build());
    m_scratch.Write("KVHub.ini", "[KVHub]\nIspItems=" + c.items + "\n[Hub1]\nBinFile=" + hubImage + "\n[Hub2]\nBinFile=" +
                                     hubImage + "\n[PD1]\nBinFile=" + pdImage + "\n[PD2]\nBinFile=" + pdImage + "\n");
    std::vector<std::string> said;
    const bool updated = dockupdate::FirmwareCheck::EveryChipUpdated(
        dock, dockupdate::FirmwareCheck::DialogItems(dock, m_scratch.Path("KVHub.ini")),
        [&said](const std::string& line) { said.push_back(line); });
    EXPECT_EQ(updated, c.updated);
    bool found = false;
    for (const std::string& line : said) found = found || line.find(c.said) != std::string::npos;
    EXPECT_TRUE(found) << c.said << "\n" << ::testing::PrintToString(said);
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
                 {kPdNew, kPdNew}, false, "Not updated: hub 2: no Power Delivery controller 1, the image", 1}),
    [](const ::testing::TestParamInfo<RowsCase>& info) {
        std::string name;
        for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

}  // namespace
