#include "usb/WinUsbDevices.h"
#include "usb/WinUsbPdCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "DockHostFixture.h"
#include "sim/dock/chips/KvPdController.h"
#include "usb/DeviceList.h"

namespace {

using sim::UsbSide;
constexpr uint16_t kVid = 0xF1A8;
constexpr uint16_t kPid = 0x0F01;

class WinUsbTest : public usb_test::DockHostTest {
protected:
    void SetUp() override { Build(usb_test::DockAmongForeignHubs()); }

    std::string Billboard() const { return FunctionId(0, UsbSide::Usb2, 4); }
    const sim::KvPdController& Pd() { return *dock->Hub(0).Pd(); }

    // Opens the table afresh and returns the Billboard function's handle.
    platform::WinUsbHandle Reopen(const std::string& instanceId) {
        kvi::CloseWinUsbDevices();
        int count = 0;
        if (!kvi::OpenWinUsbDevices(count, kVid, kPid)) return platform::kNoWinUsbHandle;
        return kvi::WinUsbDeviceHandle(kvi::FindWinUsbDeviceIndex(instanceId));
    }

    // Resets into `mode`, waits for the function to come back and finds it again by instance ID.
    platform::WinUsbHandle ResetInto(platform::WinUsbHandle handle, uint8_t mode) {
        EXPECT_TRUE(kvi::SoftwareReset(handle, mode));
        clock.Advance(dock->Settings().billboardReenumerationMs);
        return Reopen(Billboard());
    }

    // Erases a bank, writes `image` in 4096-byte chunks and reads it back.
    std::vector<uint8_t> WriteAndReadBack(platform::WinUsbHandle handle, uint8_t bank, std::vector<uint8_t> image) {
        EXPECT_TRUE(kvi::EraseSpiFlash(handle, bank));
        for (uint32_t at = 0; at < image.size(); at += kvi::kPdFlashChunk) {
            const size_t n = std::min<size_t>(kvi::kPdFlashChunk, image.size() - at);
            EXPECT_TRUE(kvi::WriteSpiFlash(handle, bank, at, std::span<uint8_t>(image.data() + at, n)));
        }
        std::vector<uint8_t> back(image.size());
        std::array<uint8_t, kvi::kPdFlashChunk> chunk;
        for (uint32_t at = 0; at < back.size(); at += kvi::kPdFlashChunk) {
            EXPECT_TRUE(kvi::ReadSpiFlash(handle, bank, at, chunk));
            std::copy_n(chunk.begin(), std::min<size_t>(chunk.size(), back.size() - at), back.begin() + at);
        }
        return back;
    }
};

// A bank is erased, written and read back in the ISP code; after each reset the function is found
// again by its instance ID in the mode's state, and boots the bank written.
TEST_F(WinUsbTest, BankWrittenAndBootedAcrossResets) {
    platform::WinUsbHandle handle = Reopen(Billboard());
    ASSERT_NE(handle, platform::kNoWinUsbHandle);
    EXPECT_TRUE(kvi::SetAutoSuspendOff(handle));
    EXPECT_EQ(kvi::CheckPdStatus(handle), 1);

    handle = ResetInto(handle, kvi::kPdResetIspCode);
    ASSERT_NE(handle, platform::kNoWinUsbHandle);
    EXPECT_EQ(kvi::CheckPdStatus(handle), 0);
    std::string text;
    uint8_t version[2] = {};
    kvi::GetCurrentFwVersion(handle, text, version);
    EXPECT_EQ(text, dock->Settings().billboardIspSignature);
    EXPECT_EQ(version[0], 0);

    const std::vector<uint8_t> image = testing_support::PdImageBuilder().SizeKb(32).Version(0x0345).Seed(9).Build();
    EXPECT_EQ(WriteAndReadBack(handle, 1, image), image);
    std::vector<uint8_t> bank(image);
    bank.resize(kvi::kPdBankSize, 0xFF);
    EXPECT_EQ(Pd().BankBytes(0, 1), bank);

    handle = ResetInto(handle, kvi::kPdResetBank1);
    EXPECT_EQ(kvi::CheckPdStatus(handle), 2);
    text.clear();
    kvi::GetCurrentFwVersion(handle, text, version);
    EXPECT_EQ(version[0] << 8 | version[1], 0x0345);
    EXPECT_EQ(Pd().Version(0), 0x0345);

    handle = ResetInto(handle, kvi::kPdResetBank0);
    EXPECT_EQ(kvi::CheckPdStatus(handle), 1);
    EXPECT_EQ(Pd().Version(0), 0x0102);
    EXPECT_TRUE(dock->Violations().Entries().empty());

    // Releasing a device list closes the table.
    kvi::DeviceList list;
    kvi::ClearDeviceList(list);
    EXPECT_EQ(winUsb->OpenHandles(), 0u);
    EXPECT_EQ(winUsb->OpenFiles(), 0u);
}

// The running code's version is read only under its signature ('x' in the pattern matches any
// byte): a signature byte read wrong leaves both outputs as the caller left them and nothing
// further is read. In firmware the version text and bytes follow a match; in the ISP code the
// signature is the text and the bytes stay as they were.
TEST_F(WinUsbTest, VersionIsReadOnlyUnderAMatchingSignature) {
    struct Case {
        const char* name;
        bool ispCode;
        std::string ispSignature;           // the ISP code's 16 bytes at 0x3FF0
        std::optional<uint32_t> corruptAt;  // firmware: the byte of the 0x00F0 read that comes back inverted
        bool matches;
    };
    const Case cases[] = {
        {"firmware as read", false, "", std::nullopt, true},
        {"firmware, a byte the pattern leaves open", false, "", 3, true},
        {"firmware, the I of SPI", false, "", 12, false},
        {"firmware, the S of SPI", false, "", 10, false},
        {"ISP code", true, "R-012-20230115-1", std::nullopt, true},
        {"ISP code, the open bytes otherwise", true, "R-0AB-20ZZZZZZ-Z", std::nullopt, true},
        {"ISP code, a year that is no 20xx", true, "R-012-19230115-1", std::nullopt, false},
    };
    const std::vector<uint8_t> image = testing_support::PdImageBuilder().SizeKb(32).Version(0x0102).Build();
    const std::string versionText(image.begin() + 0x7FE0, std::find(image.begin() + 0x7FE0, image.begin() + 0x8000, 0));
    ASSERT_FALSE(versionText.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DockModelSettings settings;
        if (c.ispCode) settings.billboardIspSignature = c.ispSignature;
        Build(usb_test::DockAmongForeignHubs(), settings);
        platform::WinUsbHandle handle = Reopen(Billboard());
        if (c.ispCode) handle = ResetInto(handle, kvi::kPdResetIspCode);
        ASSERT_NE(handle, platform::kNoWinUsbHandle);
        if (c.corruptAt) {
            sim::WinUsbTransferFault fault;
            fault.value = 0x0004;
            fault.index = 0x00F0;
            fault.stall = false;
            fault.corruptByte = *c.corruptAt;
            winUsb->AddTransferFault(Billboard(), fault);
        }
        winUsb->ClearRequests();
        std::string text = "as left";
        uint8_t version[2] = {0xAA, 0xBB};
        kvi::GetCurrentFwVersion(handle, text, version);

        std::vector<uint16_t> codeReads;
        for (const sim::WinUsbRequestEntry& e : winUsb->Requests()) {
            if (e.setup.value == 0x0004) codeReads.push_back(e.setup.index);
        }
        const std::string expectedText = !c.matches ? "as left" : c.ispCode ? c.ispSignature : versionText;
        const bool versionRead = c.matches && !c.ispCode;
        EXPECT_EQ(text, expectedText);
        EXPECT_EQ(version[0], versionRead ? 0x01 : 0xAA);
        EXPECT_EQ(version[1], versionRead ? 0x02 : 0xBB);
        const std::vector<uint16_t> expectedReads = c.ispCode  ? std::vector<uint16_t>{0x3FF0}
                                                    : versionRead ? std::vector<uint16_t>{0x00F0, 0x7FE0, 0x7FD0}
                                                                  : std::vector<uint16_t>{0x00F0};
        EXPECT_EQ(codeReads, expectedReads);
    }
}

// After a reset the old handle fails; a function that never comes back leaves the table
// unopened.
TEST_F(WinUsbTest, ResetThatNeverReturnsEndsInAClearFailure) {
    winUsb->NeverReturnAfterReset(Billboard());
    platform::WinUsbHandle handle = Reopen(Billboard());
    ASSERT_TRUE(kvi::SoftwareReset(handle, kvi::kPdResetIspCode));
    const uint64_t start = clock.TickMs();
    EXPECT_EQ(kvi::CheckPdStatus(handle), -1);
    EXPECT_EQ(clock.TickMs() - start, 1500u);
    clock.Advance(60000);
    EXPECT_EQ(Reopen(Billboard()), platform::kNoWinUsbHandle);
    int count = 7;
    EXPECT_FALSE(kvi::OpenWinUsbDevices(count, kVid, kPid));
    EXPECT_EQ(count, 7);
}

// A transfer that would run past the bank (or wrap in its 16-bit offset) is refused before it is
// sent; the bank keeps its bytes.
TEST_F(WinUsbTest, TransferPastTheBankIsRefusedAndTheBankUntouched) {
    platform::WinUsbHandle handle = ResetInto(Reopen(Billboard()), kvi::kPdResetIspCode);
    const std::vector<uint8_t> before = Pd().BankBytes(0, 0);
    winUsb->ClearRequests();
    std::vector<uint8_t> data(kvi::kPdFlashChunk, 0x00);
    std::array<uint8_t, kvi::kPdFlashChunk> chunk;
    for (uint32_t address : {0xF100u, 0x10000u, 0x10100u, 0x0080u}) {
        EXPECT_FALSE(kvi::WriteSpiFlash(handle, 0, address, data)) << std::hex << address;
        EXPECT_FALSE(kvi::ReadSpiFlash(handle, 0, address, chunk)) << std::hex << address;
    }
    EXPECT_TRUE(winUsb->Requests().empty());
    EXPECT_EQ(Pd().BankBytes(0, 0), before);
    EXPECT_TRUE(kvi::WriteSpiFlash(handle, 0, 0xF000, data));
}

// The function stalls (and the dock records) a request off the 256-byte grid, past the bank, of a
// wrong type, or a flash request while firmware runs.
TEST_F(WinUsbTest, FunctionStallsRequestsRealHardwareRefuses) {
    platform::WinUsbHandle handle = Reopen(Billboard());
    std::vector<uint8_t> data(16);
    EXPECT_FALSE(kvi::PdFunctionTransfer("test", handle, true, 0x0003, 0x0000, data, false));  // firmware runs
    handle = ResetInto(handle, kvi::kPdResetIspCode);
    struct Case {
        bool in;
        uint16_t value, index, length;
    };
    const Case cases[] = {{true, 0x0003, 0x0080, 16}, {true, 0x0003, 0xFF00, 512}, {true, 0x0203, 0, 16},
                          {true, 0x0099, 0, 1},       {false, 0x0105, 0, 0},       {false, 0x0204, 0, 0}};
    for (const Case& c : cases) {
        data.assign(c.length, 0);
        EXPECT_FALSE(kvi::PdFunctionTransfer("test", handle, c.in, c.value, c.index, data, false)) << c.value;
    }
    EXPECT_EQ(dock->Violations().Entries().size(), std::size(cases) + 1);
}

// Two docks, each with its Billboard function, whose instance IDs differ only by a trailing digit:
// each ID finds its own function and reads its own controller's version, in any listing order.
TEST_F(WinUsbTest, TwoDocksNeverSwapControllers) {
    for (uint32_t seed : {0u, 1u, 2u, 5u}) {
        sim::DockDescription d;
        for (uint32_t i = 0; i < 2; ++i) {
            d.hubs.push_back(sim::HubDescription::Twin(0x31 + i, 0x21 + i, usb_test::Part()));
            d.hubs[i].rootPort = static_cast<uint8_t>(2 + i);
            d.hubs[i].pd = usb_test::BillboardPd(static_cast<uint16_t>(0x0101 * (i + 1)));
            sim::PortDevice billboard = sim::PortDevice::Billboard(4, "", 0x0100);
            billboard.instanceId = i == 0 ? "USB\\VID_F1A8&PID_0F01\\6&1A2B&0&12" : "USB\\VID_F1A8&PID_0F01\\6&1A2B&0&1";
            d.hubs[i].portDevices.push_back(billboard);
        }
        testing_support::PlaceRunningFirmware(d);
        sim::DockModelSettings settings;
        settings.interfaceListingSeed = seed;
        Build(d, settings);
        int count = 0;
        ASSERT_TRUE(kvi::OpenWinUsbDevices(count, kVid, kPid));
        EXPECT_EQ(count, 2);
        for (uint32_t i = 0; i < 2; ++i) {
            const std::string id = d.hubs[i].portDevices[0].instanceId;
            std::string text;
            uint8_t version[2] = {};
            kvi::GetCurrentFwVersion(kvi::WinUsbDeviceHandle(kvi::FindWinUsbDeviceIndex(id)), text, version);
            EXPECT_EQ(version[0] << 8 | version[1], 0x0101 * (i + 1)) << id << " seed " << seed;
        }
        EXPECT_EQ(kvi::FindWinUsbDeviceIndex("usb\\vid_f1a8&pid_0f01\\6&1a2b&0&1"),
                  kvi::FindWinUsbDeviceIndex(d.hubs[1].portDevices[0].instanceId));
        EXPECT_EQ(kvi::FindWinUsbDeviceIndex("USB\\VID_F1A8&PID_0F01\\6&1A2B&0"), -1);
    }
}

// A device that fails its WinUSB initialisation keeps no handle; the others are counted, and a
// table where none opens is left closed.
TEST_F(WinUsbTest, OpenCountsOnlyDevicesThatAnswerEveryQuery) {
    winUsb->FailStep(Billboard(), sim::WinUsbStep::Pipe);
    int count = 3;
    EXPECT_FALSE(kvi::OpenWinUsbDevices(count, kVid, kPid));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(kvi::WinUsbDeviceHandle(kvi::FindWinUsbDeviceIndex(Billboard())), platform::kNoWinUsbHandle);
    EXPECT_EQ(winUsb->OpenFiles(), 0u);
    EXPECT_EQ(winUsb->OpenHandles(), 0u);
}

// Requests on slot -1 or a null handle are refused before any transfer.
TEST_F(WinUsbTest, MissingSlotSendsNothing) {
    uint8_t value = 0;
    EXPECT_FALSE(kvi::ReadSpiSfr(kvi::WinUsbDeviceHandle(-1), 0x9E, value));
    EXPECT_FALSE(kvi::SoftwareReset(platform::kNoWinUsbHandle, 2));
    EXPECT_FALSE(kvi::EraseSpiFlash(-1, 0));
    EXPECT_FALSE(kvi::SetAutoSuspendOff(kvi::WinUsbDeviceHandle(-1)));
    EXPECT_TRUE(winUsb->Requests().empty());
}

}  // namespace

namespace {

// The dock's fault plan picks WinUSB transfers to its function by their number: each kind fails,
// bends or takes away the one transfer it picks; a power loss takes the dock off the bus.
TEST_F(WinUsbTest, TheDocksFaultsPickTheFunctionsTransfersByNumber) {
    platform::WinUsbHandle handle = ResetInto(Reopen(Billboard()), kvi::kPdResetIspCode);
    ASSERT_NE(handle, platform::kNoWinUsbHandle);
    std::array<uint8_t, kvi::kPdFlashChunk> clean{};
    ASSERT_TRUE(kvi::ReadSpiFlash(handle, 0, 0, clean));
    struct Case {
        sim::FaultKind kind;
        bool ok;
        bool same;  // the data read equals the clean read
    };
    const Case cases[] = {{sim::FaultKind::Stall, false, false},      {sim::FaultKind::Fail, false, false},
                          {sim::FaultKind::Timeout, false, false},    {sim::FaultKind::CorruptReply, true, false},
                          {sim::FaultKind::ShortReply, false, false}, {sim::FaultKind::Swallow, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::FaultKindName(c.kind));
        dock->InjectFault(sim::FaultRule::OnFunctionTransfer(dock->FunctionTransferCount() + 1, c.kind));
        std::array<uint8_t, kvi::kPdFlashChunk> read{};
        EXPECT_EQ(kvi::ReadSpiFlash(handle, 0, 0, read), c.ok);
        if (c.ok) {
            EXPECT_EQ(read == clean, c.same);
        }
        EXPECT_TRUE(kvi::ReadSpiFlash(handle, 0, 0, read)) << "the next transfer is served";
        EXPECT_EQ(read, clean);
    }
    dock->InjectFault(sim::FaultRule::OnFunctionTransfer(dock->FunctionTransferCount() + 1, sim::FaultKind::PowerLoss));
    std::array<uint8_t, kvi::kPdFlashChunk> read{};
    EXPECT_FALSE(kvi::ReadSpiFlash(handle, 0, 0, read));
    EXPECT_FALSE(dock->Connected());
    EXPECT_FALSE(kvi::ReadSpiFlash(handle, 0, 0, read)) << "off the bus until it is powered again";
}

// A transfer fault of the function that pulls the cable: the other transfers are served until the
// one it picks, which fails with the whole dock off the bus, and so does every later one.
TEST_F(WinUsbTest, ATransferFaultThatPullsTheCableTakesTheDockOffTheBus) {
    const platform::WinUsbHandle handle = Reopen(Billboard());
    ASSERT_NE(handle, platform::kNoWinUsbHandle);
    sim::WinUsbTransferFault pulled;
    pulled.request = 0x82;
    pulled.value = kvi::kPdCmdAdcOrReset;
    pulled.disconnect = true;
    winUsb->AddTransferFault(Billboard(), pulled);
    uint8_t state = 0;
    EXPECT_TRUE(kvi::ReadSpiSfr(handle, kvi::kPdRunStateRegister, state));
    std::array<uint8_t, 6> readings{};
    EXPECT_FALSE(kvi::ReadAdc(handle, readings));
    EXPECT_FALSE(dock->Connected());
    EXPECT_FALSE(kvi::ReadSpiSfr(handle, kvi::kPdRunStateRegister, state));
}

}  // namespace
