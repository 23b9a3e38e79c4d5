// The fault campaign over every component flow of the dock: each flow's table row, and no failure
// reported as success, crash, hang, lost bank of a two-bank chip or failed recovery.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "campaign/FaultCampaign.h"
#include "campaign/FlowParam.h"

namespace {

using campaign::FlowInfo;

using CampaignPart = campaign::CampaignPart<FlowInfo>;

// Every flow's parts, those of the campaigns split in the most parts (the longest) first, so that
// CTest starts them first.
std::vector<CampaignPart> Parts() {
    std::vector<FlowInfo> flows = campaign::Flows();
    std::stable_sort(flows.begin(), flows.end(),
                     [](const FlowInfo& a, const FlowInfo& b) { return a.campaignParts > b.campaignParts; });
    return campaign::PartsOf(flows);
}

class FaultCampaignTest : public ::testing::TestWithParam<CampaignPart> {};

TEST_P(FaultCampaignTest, EndsInAFailureOrTheIntendedImage) {
    const FlowInfo& flow = GetParam().flow;
    campaign::CampaignLimits limits;
    limits.part = GetParam().part;
    limits.parts = flow.campaignParts;
    const campaign::CampaignTally tally = campaign::RunCampaign(flow, limits);
    std::printf("%s\n%s\n", campaign::TallyHeading().c_str(), campaign::TallyRow(flow.name, tally).c_str());
    for (const std::string& failure : tally.failures) std::printf("  %s\n", failure.c_str());
    EXPECT_GT(tally.runs, 0);
    EXPECT_EQ(tally.successWrong, 0);
    EXPECT_EQ(tally.crashes, 0);
    EXPECT_EQ(tally.hangs, 0);
    EXPECT_EQ(tally.lostBank, 0);
    EXPECT_EQ(tally.failedRecoveries, 0);
    EXPECT_EQ(tally.unrepeatable, 0);
}

INSTANTIATE_TEST_SUITE_P(Dock, FaultCampaignTest, ::testing::ValuesIn(Parts()), campaign::PartName<FlowInfo>);

}  // namespace
