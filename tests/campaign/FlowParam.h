#pragma once
// The dock's component flows as test parameters: shown by name, and named after it.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "campaign/CampaignFlow.h"

namespace campaign {
inline void PrintTo(const FlowInfo& flow, std::ostream* out) { *out << flow.name; }

inline std::string FlowName(const ::testing::TestParamInfo<FlowInfo>& info) {
    std::string name;
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}
}  // namespace campaign
