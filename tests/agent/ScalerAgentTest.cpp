// Scaler updates through the device agent on the virtual dock: the agent takes the programmer the
// dock's vendor string names, and a dual-bank Realtek update ends with the agent's second pass.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "agent/AgentDockFixture.h"
#include "programmers/ScalerDock.h"
#include "sim/dock/chips/MStarScaler.h"
#include "sim/dock/chips/RealtekScaler.h"
#include "support/ScalerImages.h"

namespace {

using testing_support::ScalerImageBuilder;
using Bytes = std::vector<uint8_t>;

// Each test builds its own dock with BuildDock, scans for the scaler and then drives the agent.
// The agent, dock, m_scratch and WriteImage used below come from AgentDockTest.
class ScalerThroughTheAgent : public agent_test::AgentDockTest {
protected:
    // A series 5 hub (its vendor string names the further chips) with a `Chip` of `d` behind it;
    // returns the chip.
    template <typename Chip, typename Description>
    Chip& BuildDock(const Description& d) {
        sim::DockDescription dockDescription;
        dockDescription.hubs.push_back(agent_test::Hub(hubupdate::Series5(), 2, 0x0101, 0x31, 0x21));
        // Both vendor-string flags are derived from Chip, so for RealtekScaler or MStarScaler
        // exactly one of them is true, and the hub's strings name the chip that is actually placed
        // behind it.
        dockDescription.hubs[0].strings.realtekScaler = std::is_same_v<Chip, sim::RealtekScaler>;
        dockDescription.hubs[0].strings.mstarScaler = std::is_same_v<Chip, sim::MStarScaler>;
        Chip* placed = nullptr;
        // The factory captures placed by reference and d by value, so the description outlives
        // this call. Build is expected to call the factory while it makes the dock, and the
        // pointer it sets there is what BuildDock returns. The chip itself goes to the dock as a
        // unique_ptr.
        dockDescription.hubs[0].bridgedChips.push_back([&placed, d](const sim::BridgedChipContext& c) {
            auto made = std::make_unique<Chip>(d, c.settings, c.violations);
            placed = made.get();
            return made;
        });
        // The previous quiet host is dropped before Build, so Build runs under the host that was
        // in place before this call, and a second BuildDock in the same test does not stack one
        // ScopedHost on another.
        m_quiet.reset();
        Build(dockDescription);
        // The current host is copied and only its console and debug output are redirected, so
        // everything else stays the same. m_quiet keeps this host installed until the next
        // BuildDock or the end of the fixture.
        platform::Host quiet = platform::Current();
        quiet.console = &m_output;
        quiet.debugOutput = &m_debug;
        m_quiet.emplace(quiet);
        return *placed;
    }

    // This returns the first device of type Scaler, or null when the scan finds none. It uses
    // EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions returning
    // void, so callers must check for null themselves.
    std::unique_ptr<kvi::KvDevice> ScanScaler() {
        kvi::DeviceList list;
        kvi::DeviceFilter filter;
        filter.Type = kvi::ComponentType::Scaler;
        EXPECT_EQ(Scan(list, filter), kvi::kOk);
        if (list.empty()) return nullptr;
        return std::move(list[0]);
    }

private:
    // The programmers' console lines and debug strings, kept off the test's output.
    scalerdock::CapturedText m_output;
    scalerdock::DebugText m_debug;
    std::optional<platform::ScopedHost> m_quiet;
};

TEST_F(ScalerThroughTheAgent, ADualBankRealtekUpdateEndsWithTheSecondPassConfirmingTheNewBank) {
    const Bytes kOld = {1, 0, 0, 7, 1}, kNew = {2, 1, 0, 9, 3};
    sim::RealtekScalerDescription d;
    d.banks = {{0x00, 0x70000}, {0x08, 0xF0000}};
    // 0x100 is the 256 that FwVersionAddress names in KVHub.ini below, so the tool reads the
    // version bytes at the same offset where the chip image keeps them.
    d.versionOffset = 0x100;
    d.flashImages = {{0, ScalerImageBuilder(0x20000, 3).Version(0x100, kOld).Build()}, {0x70000, {0xAA, 0xFF}}};
    sim::RealtekScaler& scaler = BuildDock<sim::RealtekScaler>(d);
    m_scratch.Write("KVHub.ini", "[Scaler]\r\nFwVersionAddress=256\r\nNewDifferBank=1\r\n");
    std::unique_ptr<kvi::KvDevice> device = ScanScaler();
    ASSERT_NE(device, nullptr);
    kvi::IspItem item;
    item.Type = kvi::ComponentType::Scaler;
    const Bytes image = ScalerImageBuilder(0x18000, 5).Version(0x100, kNew).Build();
    item.FwPath = WriteImage("scaler.bin", image);

    EXPECT_EQ(agent->UpdateFw(device.get(), &item, 1, false), kvi::kOk);

    // Worked value: kNew's first four bytes 2, 1, 0, 9, packed high to low, give 0x02010009. The
    // fifth byte, 3, is not part of the reported version.
    EXPECT_EQ(item.Version, 0x02010009u);
    // The new image is expected at 0x80000, not over the old image at 0.
    EXPECT_EQ(scaler.Flash().Contents(0x80000, image.size()), image);
    EXPECT_EQ(scaler.CommittedBank(), 1u) << "the second pass confirmed the new bank";
    // After the replug the simulated scaler starts again, so RunningVersion shows what it boots
    // from the committed bank.
    dock->Replug();
    EXPECT_EQ(scaler.RunningVersion(), kNew);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

TEST_F(ScalerThroughTheAgent, AnMStarUpdateWritesTheImageFromItsRecoverySector) {
    sim::MStarScaler& scaler = BuildDock<sim::MStarScaler>(sim::MStarScalerDescription{});
    m_scratch.Write("KVHub.ini", "[Scaler]\r\nMStar_Scaler=TSUM_G\r\nRecoveryMode=4\r\n");
    std::unique_ptr<kvi::KvDevice> device = ScanScaler();
    ASSERT_NE(device, nullptr);
    kvi::IspItem item;
    item.Type = kvi::ComponentType::Scaler;
    Bytes image = ScalerImageBuilder(0x2345, 5).Build();
    item.FwPath = WriteImage("scaler.bin", image);

    EXPECT_EQ(agent->UpdateFw(device.get(), &item, 1, false), kvi::kOk);

    // The expected flash contents are the file with its last two bytes replaced by 0xAA and 0x55,
    // so the programmer must write those two bytes over the image's tail.
    image[image.size() - 2] = 0xAA;
    image[image.size() - 1] = 0x55;
    EXPECT_EQ(scaler.Flash().Contents(0x80000, image.size()), image);
    EXPECT_FALSE(scaler.InIspMode());
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

TEST_F(ScalerThroughTheAgent, TheAgentsI2cConsoleReachesTheRealtekScalerOnly) {
    BuildDock<sim::RealtekScaler>(sim::RealtekScalerDescription{});
    std::unique_ptr<kvi::KvDevice> device = ScanScaler();
    ASSERT_NE(device, nullptr);
    // A transfer carrying only the component in reserved is the console's step 0, which enters ISP
    // mode. The detect transfer then reads up to capacity bytes into id.
    kvi::I2cTransfer enter;
    enter.reserved = static_cast<uint32_t>(kvi::ComponentType::Scaler);
    ASSERT_EQ(agent->SendI2cCmd(device.get(), enter), kvi::kOk) << "step 0: ISP mode";
    uint8_t id[3] = {};
    kvi::I2cTransfer detect;
    detect.reserved = static_cast<uint32_t>(kvi::ComponentType::Scaler);
    detect.setup.request = 0x02;
    detect.data = id;
    detect.capacity = sizeof id;
    ASSERT_EQ(agent->SendI2cCmd(device.get(), detect), kvi::kOk);
    EXPECT_EQ(Bytes(id, id + 3), (Bytes{0xC2, 0x20, 0x15}));
    std::vector<kvi::I2cCommand> steps;
    EXPECT_EQ(agent->ListI2cCommands(device.get(), kvi::ComponentType::Scaler, steps), kvi::kOk);
    EXPECT_EQ(steps.size(), 11u);

    // A second BuildDock replaces the dock, so the device has to be scanned again. The same detect
    // transfer is reused, leaving the programmer as the only thing that differs.
    BuildDock<sim::MStarScaler>(sim::MStarScalerDescription{});
    device = ScanScaler();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(agent->SendI2cCmd(device.get(), detect), kvi::kNoController) << "the MStar programmer has no console";
}

}  // namespace
