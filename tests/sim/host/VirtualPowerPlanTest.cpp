#include "sim/host/VirtualPowerPlan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "sim/host/ScriptedProcessLauncher.h"
#include "sim/host/VirtualClock.h"

namespace {

constexpr char kSystem[] = "C:\\Windows\\System32";
constexpr char kSetting[] = "2a737441-1930-4402-8d77-b2bebba308a3 48e6b7a6-50f5-4782-a5d4-53bb8f07e226";

class VirtualPowerPlanTest : public ::testing::Test {
protected:
    VirtualPowerPlanTest() {
        plan.Install(launcher, kSystem);
        plan.FeedSelectiveSuspend([this](bool allowed) { told.push_back(allowed); });
    }

    platform::Host MakeHost() {
        platform::Host host;
        host.clock = &clock;
        return host;
    }

    // Runs the tool with `parameters`; true when it ended with exit code 0.
    bool Run(const std::string& parameters) {
        platform::ShellLaunch launch = launcher.ShellOpen({std::string(kSystem) + "\\powercfg.exe", parameters, ""});
        uint32_t code = 1;
        return launch.launched && launch.process && launch.process->ExitCode(code) && code == 0;
    }

    sim::VirtualClock clock;
    platform::ScopedHost scope{MakeHost()};
    sim::ScriptedProcessLauncher launcher;
    sim::VirtualPowerPlan plan;
    std::vector<bool> told;
};

// The plan tells the dock it feeds at once, and again only when a change takes effect: an index
// written takes effect when the scheme is made active again, a refused activation changes nothing.
TEST_F(VirtualPowerPlanTest, TheDockLearnsOfAnIndexWhenTheSchemeIsMadeActive) {
    const std::string scheme = plan.Scheme();
    EXPECT_EQ(told, std::vector<bool>{true});
    ASSERT_TRUE(Run("-SETACVALUEINDEX " + scheme + " " + kSetting + " 000"));
    ASSERT_TRUE(Run("-SETDCVALUEINDEX " + scheme + " " + kSetting + " 000"));
    EXPECT_EQ(told, std::vector<bool>{true});
    ASSERT_TRUE(Run("-SETACTIVE " + scheme));
    EXPECT_EQ(told, (std::vector<bool>{true, false}));

    plan.RefuseChanges(true);
    EXPECT_FALSE(Run("-SETACTIVE " + scheme));
    EXPECT_EQ(told.size(), 2u);
    plan.SetIndexes(1, 0);
    EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
}

}  // namespace
