#pragma once
// The dock's component flows as test parameters: shown by name, and named after it; a campaign
// split in parts, one test a part.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "campaign/CampaignFlow.h"

namespace campaign {
inline void PrintTo(const FlowInfo& flow, std::ostream* out) { *out << flow.name; }

// A test name made of a flow's name.
inline std::string TestName(const std::string& flow) {
    std::string name;
    for (char c : flow) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

inline std::string FlowName(const ::testing::TestParamInfo<FlowInfo>& info) { return TestName(info.param.name); }

// One test's share of a flow's campaign; `Flow` has a name and the number of parts its campaign
// is split in.
template <class Flow>
struct CampaignPart {
    Flow flow;
    int part;
};

template <class Flow>
void PrintTo(const CampaignPart<Flow>& p, std::ostream* out) {
    *out << p.flow.name;
    if (p.flow.campaignParts > 1) *out << ", part " << p.part + 1 << " of " << p.flow.campaignParts;
}

// Every part of each flow's campaign, in the flows' order.
template <class Flow>
std::vector<CampaignPart<Flow>> PartsOf(const std::vector<Flow>& flows) {
    std::vector<CampaignPart<Flow>> parts;
    for (const Flow& flow : flows) {
        for (int part = 0; part < flow.campaignParts; ++part) parts.push_back({flow, part});
    }
    return parts;
}

template <class Flow>
std::string PartName(const ::testing::TestParamInfo<CampaignPart<Flow>>& info) {
    const CampaignPart<Flow>& p = info.param;
    const std::string name = TestName(p.flow.name);
    if (p.flow.campaignParts == 1) return name;
    return name + "_part" + std::to_string(p.part + 1) + "of" + std::to_string(p.flow.campaignParts);
}
}  // namespace campaign
