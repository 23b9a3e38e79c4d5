#include "ImageLoadBenchmark.h"

#include <ctime>

#include "campaign/CampaignFlow.h"

namespace bench {

std::vector<ImageLoadCost> MeasureImageLoads() {
    constexpr int kRounds = 20;
    std::vector<ImageLoadCost> costs;
    for (const campaign::FlowInfo& info : campaign::Flows()) {
        std::unique_ptr<campaign::CampaignFlow> flow = info.make();
        flow->Prepare();
        ImageLoadCost cost{info.name, flow->ImageBytes(), 0, true};
        const std::clock_t start = std::clock();
        for (int i = 0; i < kRounds; ++i) cost.ok = flow->LoadImage() == 0 && cost.ok;
        cost.cpuMs = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC / kRounds;
        costs.push_back(cost);
    }
    return costs;
}

}  // namespace bench
