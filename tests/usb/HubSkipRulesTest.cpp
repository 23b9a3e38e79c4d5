/*
 * Checks which hub instance IDs the skip rule drops: a root hub and the listed vendor and product
 * pairs are skipped, while the same product under another vendor, or a neighbouring product, is
 * kept.
 */
#include "usb/HubSkipRules.h"

#include <gtest/gtest.h>

namespace {

TEST(HubSkipRulesTest, SkipsRootHubsAndTheListedPairs) {
    const struct {
        const char* id;
        bool skipped;
    } cases[] = {
        {"USB\\ROOT_HUB30\\4&1C2B3D4E&0&0", true},
        {"USB\\VID_8087&PID_0024\\5&1", true},
        {"USB\\VID_2109&PID_0813\\5&1", true},
        {"USB\\VID_2109&PID_0210\\5&1", false},
        {"USB\\VID_2109&PID_2210\\5&1", false},
        {"USB\\VID_050D&PID_0307\\5&1", true},
        {"USB\\VID_050D&PID_0308\\5&1", false},
        {"USB\\VID_F1A8&PID_0608\\5&1", true},
        {"USB\\VID_F1A8&PID_0610\\6&2F1D0500&0&2", false},
        {"USB\\VID_1234&PID_0608\\5&1", false},
    };
    // The instance ID is streamed into each failure so the failing case is named.
    for (const auto& c : cases) EXPECT_EQ(kvi::IsSkippedHubInstance(c.id), c.skipped) << c.id;
}

}  // namespace
