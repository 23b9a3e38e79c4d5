// The fault campaign over every component flow of the dock: each flow's table row, and no failure
// reported as success, crash, hang, lost bank of a two-bank chip or failed recovery.
#include <gtest/gtest.h>

#include <cstdio>

#include "campaign/FaultCampaign.h"
#include "campaign/FlowParam.h"

namespace {

class FaultCampaignTest : public ::testing::TestWithParam<campaign::FlowInfo> {};

TEST_P(FaultCampaignTest, EndsInAFailureOrTheIntendedImage) {
    const campaign::FlowInfo& flow = GetParam();
    const campaign::CampaignTally tally = campaign::RunCampaign(flow);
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

INSTANTIATE_TEST_SUITE_P(Dock, FaultCampaignTest, ::testing::ValuesIn(campaign::Flows()), campaign::FlowName);

}  // namespace
