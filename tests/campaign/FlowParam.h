#pragma once
// The dock's component flows as test parameters: shown by name, and named after it.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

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
}  // namespace campaign
