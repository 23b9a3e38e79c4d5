// The engine's Power Delivery bridge commands on the virtual dock: each reaches the hub maker's
// controller model behind the hub and changes its state as the controller would (sink role, ISP
// code, bank contents, reset and the version it boots, port selection, flash hand-over).
#include <gtest/gtest.h>

#include <vector>

#include "EngineDockFixture.h"
#include "sim/dock/chips/KvPdController.h"
#include "support/DockImages.h"
#include "support/PdImageBuilder.h"

namespace engine_dock {
namespace {

using testing_support::PdImageBuilder;

// The builder's version is reported by ReadPdVersion as hex digits: PdImage(1234) reads back as
// 0x1234. The seed only varies the image bytes.
std::vector<uint8_t> PdImage(uint16_t version, uint8_t seed = 3) {
    return PdImageBuilder().Version(version).Seed(seed).Build();
}

class PdBridgeOnDock : public EngineDockTest {
protected:
    // The image at 0x10000 of the hub's flash, version 2468, is what a shared-flash controller
    // boots, read back as 0x2468. WithRunningFirmware makes the hub run its firmware rather than
    // its mask ROM.
    void BuildPd(const sim::PdControllerDescription& pd, const sim::DockModelSettings& settings = {}) {
        sim::DockDescription d = OneHub(PartA());
        d.hubs[0].pd = pd;
        d.hubs[0].flashImages.push_back({0x10000, PdImage(2468)});
        Build(testing_support::WithRunningFirmware(d), settings);
    }
    // Two controllers: port 0 runs 1234 from bank 0, port 1 runs 4321 from bank 1.
    void BuildTwo() {
        sim::PdControllerDescription pd;
        pd.controllers.resize(2);
        pd.controllers[0].bank0 = PdImage(1234);
        pd.controllers[1].bank1 = PdImage(4321);
        BuildPd(pd);
    }
    // Dereferences the hub's controller model, so it is only usable after a build that gave the
    // hub a pd description.
    sim::KvPdController& Pd() { return *dock->Hub(0).Pd(); }
    // Returns -1 when the read fails, after recording a test failure. Callers therefore never
    // mistake a failed read for state 0 or 1.
    int RunningState() {
        int state = -1;
        EXPECT_TRUE(engine->ReadRunningState(0, state));
        return state;
    }
};

TEST_F(PdBridgeOnDock, QueriesReportTheControllersVersionsAndMethod) {
    BuildTwo();
    int count = 0, method = 0;
    ASSERT_TRUE(engine->GetPdIspType(0, count, method));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(method, 2);
    // The overload without a hub index returns a status code instead of a bool, and it must agree
    // with the indexed query on method 2.
    ASSERT_EQ(engine->GetPdIspType(count, method), kvi::kOk);
    EXPECT_EQ(method, 2);
    uint16_t version = 0;
    ASSERT_EQ(engine->ReadPdVersion(version, 0), kvi::kOk);
    EXPECT_EQ(version, 0x1234);
    ASSERT_EQ(engine->ReadPdVersion(version, 1), kvi::kOk);
    EXPECT_EQ(version, 0x4321);
    uint8_t block = 0;
    ASSERT_TRUE(engine->PdReadTheRunningBlock(0, block));
    // After PdSelect(0, 1), the same query reports block 2, port 1's bank 1.
    EXPECT_EQ(block, 3) << "port 0 booted its bank 0";
    ASSERT_TRUE(engine->PdSelect(0, 1));
    EXPECT_EQ(Pd().SelectedPort(), 1);
    ASSERT_TRUE(engine->PdReadTheRunningBlock(0, block));
    EXPECT_EQ(block, 2);
    uint8_t record[6] = {};
    ASSERT_TRUE(engine->Pd_ReadFirmwareVersion(0, record));
    // The record holds port 0's version 1234 little-endian (D2 04), a 2, then port 1's version
    // 4321 little-endian (E1 10) and a zero byte.
    EXPECT_EQ(std::vector<uint8_t>(record, record + 6), (std::vector<uint8_t>{0xD2, 0x04, 2, 0xE1, 0x10, 0}));
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

TEST_F(PdBridgeOnDock, TheSinkSwitchOpensTheIspCode) {
    BuildTwo();
    // State 1 is the running firmware and state 0 the ISP code. Sink status goes from 0x80 to 0x81
    // after SetPdToSink, and only then does EnterPDISPMode switch controller 0 into its ISP code.
    EXPECT_EQ(RunningState(), 1);
    char status = 0;
    ASSERT_TRUE(engine->GetPdToSinkStatus(0, status));
    EXPECT_EQ(static_cast<uint8_t>(status), 0x80);
    ASSERT_TRUE(engine->EnterPDISPMode(0));
    EXPECT_EQ(RunningState(), 1) << "a source stays in its firmware";
    ASSERT_TRUE(engine->SetPdToSink(0));
    ASSERT_TRUE(engine->GetPdToSinkStatus(0, status));
    EXPECT_EQ(static_cast<uint8_t>(status), 0x81);
    ASSERT_TRUE(engine->EnterPDISPMode(0));
    EXPECT_EQ(RunningState(), 0);
    EXPECT_TRUE(Pd().RunsIspCode(0));
    EXPECT_FALSE(Pd().RunsIspCode(1)) << "the other controller was not addressed";
}

// The bank-by-bank update of the hub path: erase bank 1, write and read back bank 0, reset.
TEST_F(PdBridgeOnDock, AnUpdateWritesTheBankAndTheResetBootsTheNewVersion) {
    BuildTwo();
    ASSERT_TRUE(engine->SetPdToSink(0));
    ASSERT_TRUE(engine->EnterPDISPMode(0));

    // Writing eight 0xFF bytes to bank 1 leaves it erased: its status becomes 0 and its first 16
    // bytes read back as 0xFF.
    const uint8_t blank[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(engine->WriteFw(0, 1, blank));
    int status = -1;
    ASSERT_TRUE(engine->PdGetStatus(0, 1, status));
    EXPECT_EQ(status, 0) << "bank 1 erased";
    uint8_t percent = 0;
    uint8_t first[16] = {};
    ASSERT_TRUE(engine->ReadFw(0, 1, first, 16, percent, 10));
    EXPECT_EQ(std::vector<uint8_t>(first, first + 16), std::vector<uint8_t>(16, 0xFF));

    const std::vector<uint8_t> image = PdImage(2019, 11);
    percent = 30;
    // The last two arguments are the progress start and end. Starting at 30, a full write leaves
    // percent at the end value, 60.
    ASSERT_TRUE(engine->WriteFw(0, 0, image.data(), static_cast<int>(image.size()), percent, 60));
    EXPECT_EQ(percent, 60);
    ASSERT_TRUE(engine->PdGetStatus(0, 0, status));
    EXPECT_EQ(status, 1);
    std::vector<uint8_t> back(image.size());
    ASSERT_TRUE(engine->ReadFw(0, 0, back.data(), static_cast<int>(back.size()), percent, 100));
    EXPECT_EQ(back, image);
    // Checks the controller's own bank storage, not just what ReadFw returns, so a read path that
    // echoed a cache could not pass.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), Pd().BankBytes(0, 0).begin()));

    // The new bank takes effect only on restart. After one software reset the controller runs
    // firmware again and reports 0x2019.
    EXPECT_EQ(Pd().Version(0), 1234) << "until the controller restarts";
    ASSERT_TRUE(engine->PdHubSoftwareReset(0));
    EXPECT_EQ(Pd().Restarts(0), 1u);
    EXPECT_EQ(RunningState(), 1);
    uint16_t version = 0;
    ASSERT_EQ(engine->ReadPdVersion(version, 0), kvi::kOk);
    EXPECT_EQ(version, 0x2019);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

// Without the sink switch and ISP entry, the first chunk is refused. Progress stays 0, the version
// stays 1234, and the dock records one refusal.
TEST_F(PdBridgeOnDock, ChunksSentWhileTheFirmwareRunsAreRefused) {
    BuildTwo();
    const std::vector<uint8_t> image = PdImage(2019);
    uint8_t percent = 0;
    EXPECT_FALSE(engine->WriteFw(0, 0, image.data(), static_cast<int>(image.size()), percent, 100));
    EXPECT_EQ(percent, 0) << "not one chunk went through";
    EXPECT_EQ(Pd().Version(0), 1234);
    EXPECT_EQ(dock->Violations().Count(sim::ViolationKind::PdRequestRefused), 1u);
}

// With update method 1, the controller boots from the hub's flash. The hub can take the flash over
// only after the controller is a sink in its ISP code.
TEST_F(PdBridgeOnDock, OnASharedFlashDockTheHubTakesTheFlashOver) {
    sim::PdControllerDescription pd;
    pd.updateMethod = 1;
    BuildPd(pd);
    int count = 0, method = 0;
    ASSERT_EQ(engine->GetPdIspType(count, method), kvi::kOk);
    EXPECT_EQ(method, 1) << "shared memory";
    uint16_t version = 0;
    ASSERT_EQ(engine->ReadPdVersion(version, 0), kvi::kOk);
    EXPECT_EQ(version, 0x2468) << "booted from the hub's flash";
    EXPECT_FALSE(engine->HubGetsFlashControl(0)) << "the controller runs its firmware";
    ASSERT_TRUE(engine->SetPdToSink(0));
    ASSERT_TRUE(engine->EnterPDISPMode(0));
    ASSERT_TRUE(engine->HubGetsFlashControl(0));
    EXPECT_TRUE(Pd().HubHoldsSharedFlash());
}

// A stalled or short 0xA9 reply fails the query and leaves the caller's output untouched, as
// 0x5555 and 7 show. Injected faults are not counted as violations. Selecting port 2 succeeds even
// though no controller is there, and only the following read fails.
TEST_F(PdBridgeOnDock, FailedAndShortRepliesFailTheQueries) {
    BuildTwo();
    uint16_t version = 0x5555;
    FailNext(0xA9, sim::FaultKind::Stall);
    EXPECT_EQ(engine->ReadPdVersion(version, 0), kvi::kUsbRequestFailed);
    FailNext(0xA9, sim::FaultKind::ShortReply, 1, 4);
    EXPECT_EQ(engine->ReadPdVersion(version, 0), kvi::kUsbRequestFailed);
    EXPECT_EQ(version, 0x5555);
    int state = 7;
    FailNext(0xA9, sim::FaultKind::ShortReply, 1, 0);
    EXPECT_FALSE(engine->ReadRunningState(0, state));
    EXPECT_EQ(state, 7);
    ASSERT_TRUE(engine->PdSelect(0, 2));
    EXPECT_FALSE(engine->ReadRunningState(0, state)) << "no controller at port 2";
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

// A hub that boots its mask ROM answers no bridge query, so even the type query fails at the USB
// level.
TEST_F(PdBridgeOnDock, AHubInItsMaskRomCodeHasNoBridge) {
    sim::DockDescription d = OneHub(PartA());
    d.hubs[0].pd = sim::PdControllerDescription{};
    d.hubs[0].bootsMaskRom = true;
    Build(d);
    int count = 0, method = 0;
    EXPECT_EQ(engine->GetPdIspType(count, method), kvi::kUsbRequestFailed);
}

}  // namespace
}  // namespace engine_dock
