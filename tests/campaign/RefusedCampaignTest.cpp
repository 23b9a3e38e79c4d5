// The fault campaign over the writes the hub programmer must refuse: each flow's table row, and no
// run reported as success, no guarded image lost, no hub left in ISP mode (but by a fault that
// stopped the request leaving it), no crash and no hang.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "campaign/FlowParam.h"
#include "campaign/RefusedCampaign.h"

namespace {

using campaign::RefusedFlowInfo;

using RefusedPart = campaign::CampaignPart<RefusedFlowInfo>;

class RefusedCampaignTest : public ::testing::TestWithParam<RefusedPart> {};

TEST_P(RefusedCampaignTest, NeverSucceedsKeepsTheGuardedImageAndLeavesIspMode) {
    const RefusedFlowInfo& flow = GetParam().flow;
    campaign::CampaignLimits limits;
    limits.part = GetParam().part;
    limits.parts = flow.campaignParts;
    const campaign::RefusedTally tally = campaign::RunRefusedCampaign(flow, limits);
    std::printf("%s\n%s\n", campaign::RefusedHeading().c_str(), campaign::RefusedRow(flow.name, tally).c_str());
    for (const std::string& failure : tally.failures) std::printf("  %s\n", failure.c_str());
    EXPECT_TRUE(tally.failures.empty());
    EXPECT_GT(tally.runs, 0);
    // A guard that never reached its reads, or a second fault that never met its request, would make
    // the pairs prove nothing.
    EXPECT_GT(tally.pairsActed, 0);
    EXPECT_EQ(tally.succeeded, 0);
    EXPECT_EQ(tally.imageLost, 0);
    EXPECT_EQ(tally.leftInIsp, 0);
    EXPECT_EQ(tally.crashes, 0);
    EXPECT_EQ(tally.hangs, 0);
    EXPECT_EQ(tally.unrepeatable, 0);
}

INSTANTIATE_TEST_SUITE_P(Dock, RefusedCampaignTest, ::testing::ValuesIn(campaign::PartsOf(campaign::RefusedFlows())),
                         campaign::PartName<RefusedFlowInfo>);

}  // namespace
