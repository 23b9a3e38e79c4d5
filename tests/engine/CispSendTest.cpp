// The senders: what goes to the filter driver, and what stops a request before it does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EngineFixture.h"

using namespace engine_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

constexpr const char* kGuidA = "{aaaaaaaa-0000-0000-0000-000000000001}";
constexpr const char* kGuidB = "{bbbbbbbb-0000-0000-0000-000000000002}";

// A request buffer: header with the setup fields and `dataSize` data bytes 0xD0, 0xD1, ...
std::vector<uint8_t> Request(uint8_t type, uint8_t code, uint16_t value, uint16_t index, uint16_t dataSize) {
    // Every byte starts as 0xEE, so any address byte the sender leaves unfilled shows up as 0xEE
    // in the ElementsAre checks, while WriteSetup fills bytes 8 to 15.
    std::vector<uint8_t> r(16 + dataSize, 0xEE);  // the sender must fill bytes 0 to 7
    ::kvflt::WriteSetup(r.data(), {type, code, value, index, dataSize});
    // Data bytes count up from 0xD0, so a 3-byte request carries D0 D1 D2 at offsets 16 to 18; the
    // uint8_t cast wraps a count above 48 back through 0x00.
    for (uint16_t i = 0; i < dataSize; ++i) r[16 + i] = static_cast<uint8_t>(0xD0 + i);
    return r;
}

// Fixture over a fake driver with two hubs: hub 0 has handle 0x11223344, and hub 1 has handle 0x55
// plus three more values that end in 0x0600, which the mask-code test relies on.
class SendTest : public EngineTest {
protected:
    SendTest() {
        // The serial number goes out little-endian in bytes 0 to 3 of every request as D4 C3 B2
        // A1.
        driver.serialNo = 0xA1B2C3D4;
        driver.hubs = {MakeHub(0x11223344, 1, 0x0210, kGuidA, "a"),
                       MakeHub(0x55, 1, 0x0210, kGuidB, "b", 0xF1A8, 0x0610, 0x0600)};  // mask code 0600
    }

    // The bRequest of every USB request the driver saw.
    std::vector<uint8_t> SentCodes() const {
        std::vector<uint8_t> out;
        // Byte 9 is the request code, because bytes 0 to 7 hold the address and byte 8 holds the
        // request type.
        for (const auto& r : driver.UsbRequests()) out.push_back(r[9]);
        return out;
    }
};

// Worked trace: value 0x0201 is sent as 01 02, index 0x1F00 as 00 1F and the length 3 as 03 00,
// and the three data bytes follow unchanged, so all 19 bytes of the buffer reach the driver.
TEST_F(SendTest, FillsSerialNumberAndHandleAndSendsTheWholeBuffer) {
    Opened();
    std::vector<uint8_t> r = Request(0x40, 0x83, 0x0201, 0x1F00, 3);
    ASSERT_TRUE(engine->SendCommand(r.data(), static_cast<uint32_t>(r.size())));
    ASSERT_EQ(driver.UsbRequests().size(), 1u);
    EXPECT_THAT(driver.UsbRequests()[0], ElementsAre(0xD4, 0xC3, 0xB2, 0xA1, 0x44, 0x33, 0x22, 0x11,  // address
                                                     0x40, 0x83, 0x01, 0x02, 0x00, 0x1F, 0x03, 0x00,  // setup
                                                     0xD0, 0xD1, 0xD2));
}

TEST_F(SendTest, InDataComesBackInTheCallersBuffer) {
    // The reply writes handle plus offset into each data byte, and hub 0's handle 0x11223344
    // truncates to 0x44, so the caller's bytes 16 and 17 become 0x44 and 0x45.
    driver.replyData = [](uint32_t handle, uint8_t* data, uint32_t size) {
        for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(handle + i);
    };
    Opened().ForceCurrentHub(0);
    std::vector<uint8_t> r = Request(0xC0, 0x90, 0, 0, 2);
    ASSERT_EQ(engine->SendRequest(r.data(), static_cast<uint32_t>(r.size())), kvi::kOk);
    EXPECT_EQ(r[16], 0x44);
    EXPECT_EQ(r[17], 0x45);
}

TEST_F(SendTest, EachSenderAddressesTheCurrentHub) {
    Opened();
    // Bytes 4 to 7 of the last request hold the handle, read little-endian, of whichever hub
    // SetHubIndex last selected.
    ASSERT_TRUE(engine->SetHubIndex(1));
    std::vector<uint8_t> r = Request(0x40, 0x90, 0, 0, 0);
    EXPECT_EQ(engine->SendCommandEx(r.data(), 16), kvi::kOk);
    EXPECT_EQ(::kvflt::LoadLe32(driver.UsbRequests().back().data() + 4), 0x55u);
    ASSERT_TRUE(engine->SetHubIndex(0));
    EXPECT_EQ(engine->SendRequest(r.data(), 16), kvi::kOk);
    EXPECT_EQ(::kvflt::LoadLe32(driver.UsbRequests().back().data() + 4), 0x11223344u);
}

TEST_F(SendTest, SelectingAHubBeyondTheListFails) {
    Opened();
    EXPECT_FALSE(engine->SetHubIndex(2));
    // The error gives the rejected index and then the list size, here 2 of 2 hubs; a rejected
    // index leaves the current hub at 0.
    EXPECT_EQ(engine->LastError(), "2 num 2");
    EXPECT_FALSE(engine->SetHubIndex(-1));
    EXPECT_EQ(engine->CurrentHubIndex(), 0);
    engine->CloseDevice();
    // Once the device is closed, even a valid index fails with the detect-hub error.
    EXPECT_FALSE(engine->SetHubIndex(0));
    EXPECT_EQ(engine->LastError(), "301 Error:Detect hub failed!");
}

// The A-code flag swaps 0x81, 0x82 and 0x83 for 0xA1, 0xA2 and 0xA3, but only at the next
// OpenDevice or ReopenDevice, not when the flag is set.
TEST_F(SendTest, RequestCodesAreChosenAtEachOpen) {
    Opened();
    EXPECT_EQ(engine->ModeCode(), 0x81);
    EXPECT_EQ(engine->ReadCode(), 0x82);
    EXPECT_EQ(engine->WriteCode(), 0x83);
    engine->SetACodeFlag(true);
    EXPECT_EQ(engine->ReadCode(), 0x82);  // not before the next open
    ASSERT_TRUE(engine->OpenDevice());
    EXPECT_EQ(engine->ModeCode(), 0xA1);
    EXPECT_EQ(engine->ReadCode(), 0xA2);
    EXPECT_EQ(engine->WriteCode(), 0xA3);
    ASSERT_EQ(engine->SetIspMode(false), kvi::kOk);
    // With the A codes, SetIspMode(false) sends request code 0xA1 with value 1, index 0 and no
    // data.
    EXPECT_THAT(driver.UsbRequests().back(), ElementsAre(0xD4, 0xC3, 0xB2, 0xA1, 0x44, 0x33, 0x22, 0x11, 0x40, 0xA1,
                                                         0x01, 0x00, 0x00, 0x00, 0x00, 0x00));
    engine->SetACodeFlag(false);
    ASSERT_EQ(engine->ReopenDevice(), kvi::kOk);
    EXPECT_EQ(engine->ModeCode(), 0x81);
}

TEST_F(SendTest, IspModeRequestOfThePlainEngine) {
    Opened();
    // The base-class SetIspMode(true) sends a bare 16-byte header with code 0x81 and value 0.
    ASSERT_EQ(engine->CISP::SetIspMode(true), kvi::kOk);
    std::vector<uint8_t> sent = driver.UsbRequests().back();
    EXPECT_EQ(sent.size(), 16u);
    EXPECT_EQ(::kvflt::ReadSetup(sent.data()), (::kvflt::UsbSetup{0x40, 0x81, 0, 0, 0}));
    driver.failCodes[::kvflt::KV_IOCTL_USB_REQUEST] = 31;
    EXPECT_EQ(engine->CISP::SetIspMode(false), kvi::kUsbRequestFailed);
    EXPECT_EQ(engine->LastError(), "ISP mode ERROR!");
    // The derived SetIspMode returns the same failure code when the transfer fails.
    EXPECT_EQ(engine->SetIspMode(false), kvi::kUsbRequestFailed);
}

TEST_F(SendTest, MaskCode0600ReadsOfThatHubAreReportedWithoutSending) {
    Opened();
    // On hub 1, SendCommand reports a read-code request as sent without reaching the driver, while
    // the write goes out and the other two senders still send reads, which gives the codes 0x83,
    // 0x82, 0x82.
    ASSERT_TRUE(engine->IsMaskCode0600(1));
    std::vector<uint8_t> read = Request(0xC0, 0x82, 0x0502, 0, 1);
    std::vector<uint8_t> write = Request(0x40, 0x83, 0x0601, 0, 0);

    ASSERT_TRUE(engine->SetHubIndex(1));
    EXPECT_TRUE(engine->SendCommand(read.data(), 17));
    EXPECT_EQ(driver.UsbRequests().size(), 0u);
    EXPECT_TRUE(engine->SendCommand(write.data(), 16));
    EXPECT_EQ(engine->SendCommandEx(read.data(), 17), kvi::kOk);
    EXPECT_EQ(engine->SendRequest(read.data(), 17), kvi::kOk);
    EXPECT_EQ(SentCodes(), (std::vector<uint8_t>{0x83, 0x82, 0x82}));

    // The other hub's reads go out.
    ASSERT_TRUE(engine->SetHubIndex(0));
    EXPECT_TRUE(engine->SendCommand(read.data(), 17));
    EXPECT_EQ(SentCodes().size(), 4u);
}

TEST_F(SendTest, AnIndexOutsideTheListFailsBeforeAnythingIsSent) {
    for (int index : {8, 2, -1}) {
        SCOPED_TRACE(index);
        // ForceCurrentHub sets the index without SetHubIndex's check, so 8, 2 and -1 each reach
        // the senders' own range check, and the error text ends with that index.
        Opened().ForceCurrentHub(index);
        std::vector<uint8_t> r = Request(0x40, 0x90, 0, 0, 0);
        EXPECT_FALSE(engine->SendCommand(r.data(), 16));
        EXPECT_EQ(engine->LastError(), "Exceed the maximum hub number! " + std::to_string(index));
        EXPECT_EQ(engine->SendCommandEx(r.data(), 16), kvi::kHubIndexOutOfRange);
        EXPECT_EQ(engine->SendRequest(r.data(), 16), kvi::kHubIndexOutOfRange);
        EXPECT_EQ(driver.UsbRequests().size(), 0u);
    }
}

TEST_F(SendTest, AClosedDriverFailsEverySender) {
    std::vector<uint8_t> r = Request(0x40, 0x90, 0, 0, 0);
    // Engine() builds the engine without opening the driver, so no driver call at all is recorded.
    EXPECT_FALSE(Engine().SendCommand(r.data(), 16));
    EXPECT_EQ(engine->LastError(), "driver handle is invalid!");
    EXPECT_EQ(engine->SendCommandEx(r.data(), 16), kvi::kDriverOpenFailed);
    EXPECT_EQ(engine->SendRequest(r.data(), 16), kvi::kDriverOpenFailed);
    EXPECT_TRUE(driver.calls.empty());
}

TEST_F(SendTest, AFailedTransferReportsThePlatformError) {
    CaptureLog();
    Opened();
    driver.failCodes[::kvflt::KV_IOCTL_USB_REQUEST] = 31;
    std::vector<uint8_t> r = Request(0x40, 0x90, 0, 0, 0);
    EXPECT_FALSE(engine->SendCommand(r.data(), 16));
    // LastError keeps the platform code in decimal, and the log gets it twice: once as 31 and once
    // as eight hex digits, 0x0000001F.
    EXPECT_EQ(engine->LastError(), "Send KV_IOCTL_USB_REQUEST ERROR! 31");
    EXPECT_EQ(engine->SendCommandEx(r.data(), 16), kvi::kUsbRequestFailed);
    EXPECT_EQ(engine->SendRequest(r.data(), 16), kvi::kUsbRequestFailed);
    EXPECT_EQ(engine->LastError(), "Send KV_IOCTL_USB_REQUEST ERROR! 31");
    EXPECT_THAT(LogText(), HasSubstr("Send KV_IOCTL_USB_REQUEST ERROR! 31\n"));
    EXPECT_THAT(LogText(), HasSubstr("Send KV_IOCTL_USB_REQUEST ERROR! 0x0000001F\n"));
}

TEST_F(SendTest, ABufferShorterThanTheHeaderIsNotSent) {
    Opened();
    // Fifteen bytes is one short of the 16-byte header; a null buffer with size 16 is refused too,
    // and neither reaches the driver.
    uint8_t shortRequest[15] = {};
    EXPECT_FALSE(engine->SendCommand(shortRequest, sizeof shortRequest));
    EXPECT_EQ(engine->SendRequest(nullptr, 16), kvi::kUsbRequestFailed);
    EXPECT_EQ(driver.UsbRequests().size(), 0u);
}

TEST_F(SendTest, TheWriteDelayFollowsOnlyWriteCodeRequestsOfSendCommand) {
    Opened();
    // Only hub 0 gets a 30 ms delay, slept after a successful SendCommand whose code is the write
    // code 0x83.
    engine->HubFlash(0).writeDelay = 30;
    std::vector<uint8_t> write = Request(0x40, 0x83, 0x0201, 0, 4);
    std::vector<uint8_t> read = Request(0xC0, 0x82, 0x0502, 0, 1);
    std::vector<uint8_t> mode = Request(0x40, 0x81, 1, 0, 0);

    ASSERT_TRUE(engine->SendCommand(write.data(), 20));
    EXPECT_EQ(clock.SleptMs(), 30u);
    ASSERT_TRUE(engine->SendCommand(read.data(), 17));
    ASSERT_TRUE(engine->SendCommand(mode.data(), 16));
    ASSERT_EQ(engine->SendCommandEx(write.data(), 20), kvi::kOk);
    ASSERT_EQ(engine->SendRequest(write.data(), 20), kvi::kOk);
    // Reads, mode requests and the writes sent by SendCommandEx and SendRequest add no sleep, so
    // the total stays at 30.
    EXPECT_EQ(clock.SleptMs(), 30u);
    // Another hub has its own delay.
    ASSERT_TRUE(engine->SetHubIndex(1));
    ASSERT_TRUE(engine->SendCommand(write.data(), 20));
    // Hub 1's delay was never set, so its write adds no sleep.
    EXPECT_EQ(clock.SleptMs(), 30u);
    // A failed write does not wait.
    ASSERT_TRUE(engine->SetHubIndex(0));
    driver.failCodes[::kvflt::KV_IOCTL_USB_REQUEST] = 31;
    EXPECT_FALSE(engine->SendCommand(write.data(), 20));
    EXPECT_EQ(clock.SleptMs(), 30u);
}

TEST_F(SendTest, TheHidRuleTakesSendCommandAwayFromTheDriver) {
    // A HID rule of 1 sends SendCommand and SendCommandEx over HID instead of the driver, so both
    // IN types (0xC0, 0xC1) and OUT (0x40) fail here.
    Opened().Settings().hidRule = 1;
    // No HID interface of the hub is present: every request fails without reaching the driver.
    for (uint8_t type : {0xC0, 0xC1, 0x40}) {
        std::vector<uint8_t> r = Request(type, 0x90, 0, 0, 1);
        EXPECT_FALSE(engine->SendCommand(r.data(), 17));
        EXPECT_EQ(engine->SendCommandEx(r.data(), 17), kvi::kUsbRequestFailed);
    }
    EXPECT_EQ(driver.UsbRequests().size(), 0u);
    // A buffer shorter than its request is refused before any report.
    std::vector<uint8_t> cut = Request(0x40, 0x90, 0, 0, 4);
    // The request needs 16 + 4 = 20 bytes, but only 18 are given.
    EXPECT_FALSE(engine->SendCommand(cut.data(), 18));
    EXPECT_EQ(engine->LastError(), "HID request buffer is shorter than its request!");
    // The programmers' sender never uses HID.
    std::vector<uint8_t> r = Request(0x40, 0x90, 0, 0, 0);
    EXPECT_EQ(engine->SendRequest(r.data(), 16), kvi::kOk);
    EXPECT_EQ(driver.UsbRequests().size(), 1u);
}

TEST_F(SendTest, AnInReplyThatComesBackShortIsAFailedTransfer) {
    driver.onUsbRequest = [](const ::kvflt::UsbSetup&, uint8_t*, uint32_t) {
        // The driver reports status 0, but an IN request of 4 bytes gets only 3 back; the engine
        // treats this as a failed transfer and reports it with code 31.
        return FakeFilterDriver::UsbOutcome{0, 3};  // 3 of the data bytes arrive
    };
    Opened().ForceCurrentHub(0);
    std::vector<uint8_t> in = Request(0xC0, 0x90, 0, 0, 4);
    EXPECT_FALSE(engine->SendCommand(in.data(), static_cast<uint32_t>(in.size())));
    EXPECT_EQ(engine->LastError(), "Send KV_IOCTL_USB_REQUEST ERROR! 31");
    EXPECT_EQ(engine->SendRequest(in.data(), static_cast<uint32_t>(in.size())), kvi::kUsbRequestFailed);
    // An OUT request has no reply to miss.
    std::vector<uint8_t> out = Request(0x40, 0x90, 0, 0, 4);
    EXPECT_TRUE(engine->SendCommand(out.data(), static_cast<uint32_t>(out.size())));
}

TEST_F(SendTest, ReopenSendsTheIoControlRequestToEveryHub) {
    Opened();
    ASSERT_EQ(engine->ReopenDevice(), kvi::kOk);
    // Reopen closes the driver once and opens it again, then sends code 0x90 with no data to each
    // hub in list order.
    EXPECT_EQ(driver.opens, 2);
    EXPECT_EQ(driver.closes, 1);
    std::vector<std::vector<uint8_t>> sent = driver.UsbRequests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_THAT(sent[0], ElementsAre(0xD4, 0xC3, 0xB2, 0xA1, 0x44, 0x33, 0x22, 0x11, 0x40, 0x90, 0, 0, 0, 0, 0, 0));
    EXPECT_THAT(sent[1], ElementsAre(0xD4, 0xC3, 0xB2, 0xA1, 0x55, 0, 0, 0, 0x40, 0x90, 0, 0, 0, 0, 0, 0));
    // After the reopen, the current hub is the last one addressed, index 1.
    EXPECT_EQ(engine->CurrentHubIndex(), 1);
}

TEST_F(SendTest, ReopenReportsWhichStepFailed) {
    driver.failOpen = true;
    // When the open fails, reopen stops there with kDriverOpenFailed.
    EXPECT_EQ(Engine().ReopenDevice(), kvi::kDriverOpenFailed);
    driver.failOpen = false;
    driver.hubs[0].record.KVDevType = 0;
    driver.hubs[1].record.KVDevType = 0;
    // With both hubs' KVDevType zeroed, enumeration finds no hub, so reopen fails with
    // kDriverEnumFailed and sends nothing.
    EXPECT_EQ(engine->ReopenDevice(), kvi::kDriverEnumFailed);
    EXPECT_EQ(driver.UsbRequests().size(), 0u);
}

}  // namespace
