// Each flow's clean update against the floor its own protocol sets: exactly the requests the
// protocol asks for, and no more than 5 % of time beyond the protocol's own waits.
#include <gtest/gtest.h>

#include "FlowBenchmark.h"
#include "campaign/FlowParam.h"

namespace {

class FlowCostTest : public ::testing::TestWithParam<campaign::FlowInfo> {};

TEST_P(FlowCostTest, SendsTheProtocolsRequestsAndWaitsItsCadence) {
    const bench::FlowCost cost = bench::Measure(GetParam());
    ASSERT_TRUE(cost.succeeded);
    ASSERT_TRUE(cost.floor.known);
    EXPECT_EQ(cost.requests, cost.floor.Requests());
    EXPECT_GE(cost.modelledMs, cost.floorMs);
    EXPECT_LE(static_cast<double>(cost.modelledMs), 1.05 * static_cast<double>(cost.floorMs));
}

INSTANTIATE_TEST_SUITE_P(Dock, FlowCostTest, ::testing::ValuesIn(campaign::Flows()), campaign::FlowName);

}  // namespace
