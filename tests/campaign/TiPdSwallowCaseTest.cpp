// The TI Power Delivery flow of the fault campaign with one task the hub acknowledges and never
// passes on, at the tasks where that once ended in a controller without its image or without a
// way back: each case's request is found in the clean update by its task, and the run is judged
// as the campaign judges it.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "campaign/FaultCampaign.h"
#include "programmers/ti/TiPdCtrl.h"

namespace {

using kvi::TiPdCtrl;

const campaign::FlowInfo& TiFlow() {
    for (const campaign::FlowInfo& flow : campaign::Flows())
        if (flow.name == "TI PD") return flow;
    throw std::logic_error("no TI flow");
}

// The number, counted from the update's first request, of the request that sends `task` for the
// `nth` time (0 the first) in a clean update; 0 when there is none.
uint64_t RequestOfTask(const campaign::FlowInfo& info, uint8_t task, int nth) {
    const std::unique_ptr<campaign::CampaignFlow> flow = info.make();
    flow->Prepare();
    const uint64_t base = flow->Dock().UsbRequestCount();
    if (!campaign::Succeeded(flow->Update())) return 0;
    uint64_t number = 0;
    int seen = 0;
    for (const sim::RequestLogEntry& e : flow->Dock().UsbRequests()) {
        if (e.viaHid) continue;
        ++number;
        const bool sends = e.setup.request == 0xAD && e.setup.requestType == 0x40 && (e.setup.value >> 8) == task;
        if (number > base && sends && seen++ == nth) return number - base;
    }
    return 0;
}

struct SwallowCase {
    const char* name;
    uint8_t task;
    int nth;
    kvi::Result expected;
};
void PrintTo(const SwallowCase& c, std::ostream* out) { *out << c.name; }

class TiSwallowedTask : public ::testing::TestWithParam<SwallowCase> {};

TEST_P(TiSwallowedTask, EndsInItsStepsFailureWithAValidRegionAndACleanUpdateAfterwards) {
    const uint64_t request = RequestOfTask(TiFlow(), GetParam().task, GetParam().nth);
    ASSERT_NE(request, 0u);
    const campaign::CaseOutcome outcome = campaign::RunCase(TiFlow(), request, sim::FaultKind::Swallow);
    ASSERT_TRUE(outcome.cleanRunsSucceeded);
    ASSERT_FALSE(outcome.otherStart);
    EXPECT_EQ(outcome.result, GetParam().expected) << "request " << request;
    EXPECT_TRUE(outcome.bootsValid) << "the controller boots a valid region";
    EXPECT_TRUE(outcome.recovered) << "the clean update afterwards writes the image";
}

// The flow writes region 1 first, then region 0. The region pointer of a swallowed FLrr is
// whatever the DATA register held: the power-on zeros before the first, the first region's
// pointer before the second. A swallowed FLad leaves the write address at the end of region 1.
INSTANTIATE_TEST_SUITE_P(
    Tasks, TiSwallowedTask,
    ::testing::Values(SwallowCase{"FirstRegionsPointer", TiPdCtrl::kFLrr, 0, kvi::kRegionMissing},
                      SwallowCase{"SecondRegionsPointer", TiPdCtrl::kFLrr, 1, kvi::kRegionMissing},
                      SwallowCase{"SecondRegionsWriteAddress", TiPdCtrl::kFLad, 1, kvi::kVerifyFailed}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
