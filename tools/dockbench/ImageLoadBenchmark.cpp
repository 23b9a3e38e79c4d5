/*
 * Times how long the host takes to load each image in a fixed table of largest images, using the
 * flow each entry names. For each entry the flow is made and prepared, and then given the entry's
 * built image, or left with its own when the entry has no builder. Twenty LoadImage calls are
 * timed against processor time; the result records their mean and whether each returned 0. Entries
 * whose flow name matches no flow are skipped.
 */
#include "ImageLoadBenchmark.h"

#include <ctime>
#include <functional>

#include "campaign/CampaignFlow.h"
#include "support/HubImageBuilder.h"
#include "support/PdImageBuilder.h"
#include "support/ScalerImages.h"
#include "support/TiPdImageBuilder.h"

namespace bench {
namespace {

// The largest image of each kind, and the flow that loads it.
struct LargestImage {
    const char* kind;
    const char* flow;
    // Empty for the hub entries: UseImage is then not called, and the flow loads whatever image
    // Prepare gave it.
    std::function<campaign::Bytes()> build;
};

const LargestImage kLargest[] = {
    {"hub (64 KB bank, older road)", "hub kind 11 (older road)", nullptr},
    {"hub (44 KB bank, series 5)", "hub series 5", nullptr},
    {"Power Delivery (64 KB)", "PD through the bridge",
     [] { return testing_support::PdImageBuilder().SizeKb(64).Version(1302).Build(); }},
    {"TI Power Delivery (full image)", "TI PD", [] { return testing_support::TiPdImageBuilder().Version(2).Full(); }},
    {"Realtek scaler (448 KB bank)", "Realtek scaler", [] { return testing_support::ScalerImageBuilder(0x70000, 5).Build(); }},
    {"MStar scaler (512 KB)", "MStar scaler", [] { return testing_support::ScalerImageBuilder(0x80000, 5).Build(); }},
    {"Nuvoton APROM (64 KB)", "Nuvoton MCU", [] { return campaign::Bytes(0x10000, 0x5A); }},
};

// Linear search by exact name; nullptr when no flow carries it.
const campaign::FlowInfo* FlowNamed(const std::string& name) {
    for (const campaign::FlowInfo& info : campaign::Flows()) {
        if (info.name == name) return &info;
    }
    return nullptr;
}

}  // namespace

std::vector<ImageLoadCost> MeasureImageLoads() {
    constexpr int kRounds = 20;
    std::vector<ImageLoadCost> costs;
    for (const LargestImage& largest : kLargest) {
        const campaign::FlowInfo* info = FlowNamed(largest.flow);
        if (info == nullptr) continue;
        std::unique_ptr<campaign::CampaignFlow> flow = info->make();
        flow->Prepare();
        if (largest.build) flow->UseImage(largest.build());
        ImageLoadCost cost{largest.kind, flow->ImageBytes(), 0, true};
        const std::clock_t start = std::clock();
        // LoadImage is written first so the && never skips it: every round still loads after a
        // failure, and ok stays true only if all twenty returned 0.
        for (int i = 0; i < kRounds; ++i) cost.ok = flow->LoadImage() == 0 && cost.ok;
        // std::clock measures processor time, not wall time; for example 0.5 s over 20 rounds
        // gives 25 ms per load.
        cost.cpuMs = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC / kRounds;
        costs.push_back(cost);
    }
    return costs;
}

}  // namespace bench
