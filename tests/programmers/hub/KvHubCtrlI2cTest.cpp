// The hub programmer as the hub's I2C console on the virtual dock: the I2C master's settings in
// the hub registers of series 3 and 5, the command list, raw requests, and hubs without a master.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "programmers/hub/HubDockFixture.h"
#include "programmers/hub/KvHubCtrl.h"
#include "programmers/ImageTestHost.h"

namespace {

using kvi::KvHubCtrl;

// Vendor string with character 13 set: the hub has an I2C master.
constexpr const char* kWithMaster = "100000000000010";
// Character 13 is '0' here, so the programmer sees no I2C master.
constexpr const char* kWithoutMaster = "100000000000000";

// Hub register addresses of the I2C master's slave address and bus speed, one pair per hub series.
struct Registers {
    uint16_t slave;
    uint16_t speed;
};
// The tests use model "6445" for series 5 and "6469" for series 3.
constexpr Registers kSeries3{0x0700, 0x072C};
constexpr Registers kSeries5{0x0D00, 0x0D30};

class KvHubCtrlI2cTest : public hubdock::HubDockTest {
protected:
    void SetUp() override {
        runsFirmware = true;
        Build(sim::SpiFlashPart::Typical("dock part", 0xEF, 0x40, 0x14, 0x100000), {});
        // Drops the requests made while building the dock, so Setups() shows only what the test
        // itself sends.
        dock->ClearRequests();
    }
    // The vendor string decides whether the programmer treats the board's hub as having an I2C
    // master.
    static std::unique_ptr<kvi::KvDevice> Board(const std::string& model, const char* vendor) {
        image_test::BoardSpec spec;
        spec.model = model;
        spec.vendor = vendor;
        return image_test::Board(spec);
    }
    // The setup packets of all logged requests, in the order they were sent.
    std::vector<sim::UsbSetup> Setups() const {
        std::vector<sim::UsbSetup> setups;
        for (const sim::RequestLogEntry& e : dock->UsbRequests()) setups.push_back(e.setup);
        return setups;
    }
};

struct SpeedCase {
    const char* name;
    const char* model;
    Registers registers;
    // The raw value stored in the speed register; speedIndex is the index GetI2cConfig must report
    // for it.
    uint8_t speedValue;
    uint8_t speedIndex;
};

class HubI2cSpeed : public KvHubCtrlI2cTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(HubI2cSpeed, GetI2cConfigReadsTheSlaveAddressAndSpeedRegisters) {
    const SpeedCase& c = GetParam();
    dock->Hub(0).SetRegister(c.registers.slave, 0x50);
    dock->Hub(0).SetRegister(c.registers.speed, c.speedValue);
    auto board = Board(c.model, kWithMaster);
    KvHubCtrl ctrl;
    kvi::I2cConfig config;
    // The kind, field mask, speed names and the two options are expected to be the same for both
    // series; only the slave address and speed index come from the hub.
    ASSERT_EQ(ctrl.GetI2cConfig(board.get(), config), kvi::kOk);
    EXPECT_EQ(config.kind, 0u);
    EXPECT_EQ(config.fieldMask, 0x3F);
    ASSERT_EQ(config.speedNameCount, 3);
    EXPECT_STREQ(config.speedNames[1], "400K Hz");
    EXPECT_EQ(config.slaveAddress, 0x50);
    EXPECT_EQ(config.speedIndex, c.speedIndex);
    EXPECT_EQ(config.option1, 0);
    EXPECT_EQ(config.option2, 1);
    const std::vector<sim::UsbSetup> setups = Setups();
    ASSERT_EQ(setups.size(), 2u);
    // Exactly two register reads, with the slave address read before the speed register.
    EXPECT_TRUE(hubdock::SameSetup(setups[0], 0xC0, 0x72, 0x0004, c.registers.slave, 1));
    EXPECT_TRUE(hubdock::SameSetup(setups[1], 0xC0, 0x72, 0x0004, c.registers.speed, 1));
}

INSTANTIATE_TEST_SUITE_P(Series, HubI2cSpeed,
                         ::testing::Values(SpeedCase{"Series5_400K", "6445", kSeries5, 0x3C, 1},
                                           SpeedCase{"Series5_1M", "6445", kSeries5, 0x18, 2},
                                           SpeedCase{"Series5_UnknownValue", "6445", kSeries5, 0x20, 0},
                                           SpeedCase{"Series3_IndexItself", "6469", kSeries3, 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KvHubCtrlI2cTest, SetI2cConfigWritesWhatChangedAndTheFieldMaskAllows) {
    auto board = Board("6445", kWithMaster);
    KvHubCtrl ctrl;
    kvi::I2cConfig wanted;
    wanted.slaveAddress = 0x42;
    wanted.speedIndex = 3;
    ASSERT_EQ(ctrl.SetI2cConfig(board.get(), wanted), kvi::kOk);
    // SetI2cConfig compares against values kept by an earlier GetI2cConfig; before one exists it
    // writes nothing, even when called on the hub.
    EXPECT_TRUE(Setups().empty()) << "before a GetI2cConfig nothing may change";

    kvi::I2cConfig config;
    ASSERT_EQ(ctrl.GetI2cConfig(board.get(), config), kvi::kOk);
    dock->ClearRequests();
    wanted = config;
    wanted.slaveAddress = 0x42;
    wanted.speedIndex = 3;  // above 2: the 100 kHz value
    // option1 changes too, yet only two writes follow, so the options produce no register writes.
    wanted.option1 = 7;
    ASSERT_EQ(ctrl.SetI2cConfig(board.get(), wanted), kvi::kOk);
    EXPECT_EQ(dock->Hub(0).Register(kSeries5.slave), 0x42);
    // Speed index 3 on series 5 is written as 0xF0.
    EXPECT_EQ(dock->Hub(0).Register(kSeries5.speed), 0xF0);
    EXPECT_EQ(Setups().size(), 2u);
    dock->ClearRequests();
    ASSERT_EQ(ctrl.SetI2cConfig(board.get(), wanted), kvi::kOk);
    // The successful Set updated the kept values, so the same request now differs in nothing.
    EXPECT_TRUE(Setups().empty()) << "nothing differs any more";

    auto series3 = Board("6469", kWithMaster);
    // A separate programmer object, so that the series 3 board starts from its own read.
    KvHubCtrl ctrl3;
    ASSERT_EQ(ctrl3.GetI2cConfig(series3.get(), config), kvi::kOk);
    config.speedIndex = 1;
    ASSERT_EQ(ctrl3.SetI2cConfig(series3.get(), config), kvi::kOk);
    // On series 3 the index is written as the register value.
    EXPECT_EQ(dock->Hub(0).Register(kSeries3.speed), 1);
}

TEST_F(KvHubCtrlI2cTest, AFailedWriteKeepsTheSettingItDidNotChange) {
    auto board = Board("6445", kWithMaster);
    KvHubCtrl ctrl;
    kvi::I2cConfig config;
    ASSERT_EQ(ctrl.GetI2cConfig(board.get(), config), kvi::kOk);
    // Stalls every register write (request 0x73), so the slave address write fails.
    dock->InjectFault(sim::FaultRule::OnRequestCode(0x73, sim::FaultKind::Stall));
    kvi::I2cConfig wanted = config;
    wanted.slaveAddress = 0x42;
    EXPECT_TRUE(kvi::Failed(ctrl.SetI2cConfig(board.get(), wanted)));
    dock->ClearFaults();
    dock->ClearRequests();
    // The kept address is still the old one: the same wish is written again.
    ASSERT_EQ(ctrl.SetI2cConfig(board.get(), wanted), kvi::kOk);
    // One write only: the speed was never changed, and the failed slave address did not replace
    // the kept one.
    EXPECT_EQ(Setups().size(), 1u);
    EXPECT_EQ(dock->Hub(0).Register(kSeries5.slave), 0x42);
}

TEST_F(KvHubCtrlI2cTest, HubsWithoutAMasterOrItsRegistersSendNothing) {
    kvi::I2cConfig config;
    std::vector<kvi::I2cCommand> list;
    uint8_t byte = 0;
    // A raw register read of 0x0D00 that a hub without a master must refuse.
    kvi::I2cTransfer transfer{0, {0xC0, 0x72, 0x0004, 0x0D00, 1}, &byte, 1, 0};
    KvHubCtrl ctrl;
    auto noMaster = Board("6445", kWithoutMaster);
    EXPECT_EQ(ctrl.GetI2cConfig(noMaster.get(), config), kvi::kNotSupported);
    EXPECT_EQ(ctrl.SetI2cConfig(noMaster.get(), config), kvi::kNotSupported);
    EXPECT_EQ(ctrl.ListCommands(noMaster.get(), list), kvi::kNotSupported);
    EXPECT_EQ(ctrl.SendCmd(noMaster.get(), transfer), kvi::kNotSupported);
    // A null board is refused the same way as a board without a master.
    EXPECT_EQ(ctrl.GetI2cConfig(nullptr, config), kvi::kNotSupported);
    // A series whose I2C master settings live elsewhere (a series 4 hub's strings never name a master).
    auto series0 = Board("6431", kWithMaster);
    // The vendor string does report a master here, so the refusal comes from the series alone.
    ASSERT_NE(series0->VendorString()[13], 0);
    EXPECT_EQ(ctrl.GetI2cConfig(series0.get(), config), kvi::kNoController);
    // The list was never filled by the refused ListCommands.
    EXPECT_TRUE(list.empty());
    // None of the refusals sent a request.
    EXPECT_TRUE(Setups().empty());
}

TEST_F(KvHubCtrlI2cTest, ListCommandsAppendsTheHubsFourCommandsEachTime) {
    auto board = Board("6445", kWithMaster);
    KvHubCtrl ctrl;
    std::vector<kvi::I2cCommand> list;
    ASSERT_EQ(ctrl.ListCommands(board.get(), list), kvi::kOk);
    // The second call appends to the list without clearing it, giving eight entries.
    ASSERT_EQ(ctrl.ListCommands(board.get(), list), kvi::kOk);
    ASSERT_EQ(list.size(), 8u);
    const char* names[] = {"72h (FUNC_READ)", "73h (FUNC_WRITE)", "AEh (HW_I2C_MASTER) Read",
                           "AEh (HW_I2C_MASTER) Write"};
    // The four names repeat in the same order on each call.
    for (size_t i = 0; i < list.size(); ++i) EXPECT_STREQ(list[i].name, names[i % 4]);
    EXPECT_EQ(list[1].setup.requestType, 0x40);
    EXPECT_EQ(list[1].setup.value, 0x0400);
    // The mask for the I2C master write command, entry 3.
    EXPECT_EQ(list[3].fieldMask, 0x1333Fu);
}

TEST_F(KvHubCtrlI2cTest, SendCmdSendsTheRequestAsGivenIntoABufferThatHoldsIt) {
    dock->Hub(0).SetRegister(0x1234, 0x99);
    auto board = Board("6445", kWithMaster);
    KvHubCtrl ctrl;
    uint8_t reply[2] = {};
    kvi::I2cTransfer read{0, {0xC0, 0x72, 0x0004, 0x1234, 1}, reply, sizeof reply, 0};
    ASSERT_EQ(ctrl.SendCmd(board.get(), read), kvi::kOk);
    EXPECT_EQ(reply[0], 0x99);
    // Asks for 3 bytes into the 2-byte reply buffer, which must be refused.
    kvi::I2cTransfer tooLong{0, {0xC0, 0x72, 0x0004, 0x1234, 3}, reply, sizeof reply, 0};
    EXPECT_EQ(ctrl.SendCmd(board.get(), tooLong), kvi::kFail);
    // Only the first read reached the hub; the oversized request was refused before it was sent.
    ASSERT_EQ(Setups().size(), 1u);
    EXPECT_TRUE(hubdock::SameSetup(Setups()[0], 0xC0, 0x72, 0x0004, 0x1234, 1));
}

}  // namespace
