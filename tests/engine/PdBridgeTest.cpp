// The Power Delivery bridge sub-commands: the request each operation sends, what it reads from the
// reply, chunked transfers with their progress, and failed, short or unaddressable transfers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "HubScript.h"

namespace engine_test {
namespace {

// Every bridge operation uses this one request code; the sub-command sits in the low byte of
// wValue and its argument in the high byte, so PdSelect with port 1 sends 0x0109.
constexpr uint8_t kBridge = 0xA9;

// Each test builds one hub over the fake driver and works on the engine opened for it.
class PdBridgeTest : public EngineTest {
protected:
    // The script is installed before the engine opens, so the opening requests are already
    // answered by it; any replies or failures a test needs must be scripted before it calls Hub().
    EngineProbe& Hub() {
        driver.hubs = {MakeHub(0x11, 1, 0x0210, "{C1}", "6&AAA&0&1")};
        script.Install(driver);
        return Opened();
    }
    // Replies and failures keyed by request; a change made after Hub() reaches the driver only
    // through another Install.
    HubScript script;
};

// ---- The request of each operation ----

struct OneRequest {
    // Printed with each failed expectation to name the operation.
    const char* name;
    // Runs the operation on hub 0 and returns whether it succeeded.
    std::function<bool(CISP&)> call;
    // The one setup the operation must send: bmRequestType 0xC0 for a read from the device or 0x40
    // for a write to it, then request, wValue, wIndex and wLength.
    UsbSetup setup;
};

// Operations that send exactly one request, each with its expected setup; both tests below walk
// the same table.
std::vector<OneRequest> OneRequestOperations() {
    // Static so the buffer given to WriteFw stays valid for as long as the returned lambdas can
    // run.
    static const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    return {
        {"ReadRunningState",
         [](CISP& e) {
             // The read fills s on success; its value is not checked here, only the request.
             int s = 0;
             return e.ReadRunningState(0, s);
         },
         {0xC0, kBridge, 0x0000, 0, 1}},
        {"SetPdToSink", [](CISP& e) { return e.SetPdToSink(0); }, {0x40, kBridge, 0x0001, 0, 0}},
        {"GetPdToSinkStatus",
         [](CISP& e) {
             char s = 0;
             return e.GetPdToSinkStatus(0, s);
         },
         {0xC0, kBridge, 0x0001, 0, 1}},
        {"EnterPDISPMode", [](CISP& e) { return e.EnterPDISPMode(0); }, {0x40, kBridge, 0x0003, 0, 0}},
        {"WriteFw one chunk", [](CISP& e) { return e.WriteFw(0, 1, eight); }, {0x40, kBridge, 0x0304, 0, 8}},
        {"PdGetStatus bank 0",
         [](CISP& e) {
             int s = 0;
             // The high byte of PdGetStatus does not equal the bank: bank 0 gives 0x00, bank 1
             // gives 0x02 and bank 3 gives 0x03, as these three cases fix.
             return e.PdGetStatus(0, 0, s);
         },
         {0xC0, kBridge, 0x0005, 0, 1}},
        {"PdGetStatus bank 1",
         [](CISP& e) {
             int s = 0;
             return e.PdGetStatus(0, 1, s);
         },
         {0xC0, kBridge, 0x0205, 0, 1}},
        {"PdGetStatus bank 3",
         [](CISP& e) {
             int s = 0;
             return e.PdGetStatus(0, 3, s);
         },
         {0xC0, kBridge, 0x0305, 0, 1}},
        {"PdHubSoftwareReset", [](CISP& e) { return e.PdHubSoftwareReset(0); }, {0x40, kBridge, 0x0007, 0, 0}},
        {"PdSelect port 1", [](CISP& e) { return e.PdSelect(0, 1); }, {0x40, kBridge, 0x0109, 0, 0}},
        {"PdSelect port 0", [](CISP& e) { return e.PdSelect(0, 0); }, {0x40, kBridge, 0x0009, 0, 0}},
        {"GetPdIspType",
         [](CISP& e) {
             int c = 0, m = 0;
             // Reads a two-byte reply: the first byte gives the count, the second the update
             // method.
             return e.GetPdIspType(0, c, m);
         },
         {0xC0, kBridge, 0x000A, 0, 2}},
        {"PdReadTheRunningBlock",
         [](CISP& e) {
             uint8_t b = 0;
             // PdReadTheRunningBlock and Pd_ReadFirmwareVersion send the same six-byte 0x000D
             // read.
             return e.PdReadTheRunningBlock(0, b);
         },
         {0xC0, kBridge, 0x000D, 0, 6}},
        {"Pd_ReadFirmwareVersion",
         [](CISP& e) {
             uint8_t r[6];
             return e.Pd_ReadFirmwareVersion(0, r);
         },
         {0xC0, kBridge, 0x000D, 0, 6}},
        {"HubGetsFlashControl", [](CISP& e) { return e.HubGetsFlashControl(0); }, {0x40, kBridge, 0x000E, 0, 0}},
    };
}

// The recorded calls are cleared before each operation so that only its own requests are counted.
TEST_F(PdBridgeTest, EachOperationSendsItsSubCommand) {
    EngineProbe& e = Hub();
    for (const OneRequest& op : OneRequestOperations()) {
        driver.calls.clear();
        EXPECT_TRUE(op.call(e)) << op.name;
        const std::vector<UsbSetup> sent = SentSetups(driver);
        ASSERT_EQ(sent.size(), 1u) << op.name;
        EXPECT_EQ(sent[0], op.setup) << op.name;
    }
}

// In this mode the engine opens the driver before each operation and closes it afterwards; the
// first pass lets every request succeed, the second fails every bridge request in both directions,
// and in both the open and close counts must each rise by exactly one.
TEST_F(PdBridgeTest, InOpenPerCommandModeEveryOperationOpensAndClosesAlsoWhenItFails) {
    EngineProbe& e = Hub();
    e.SetOpenPerCommand(true);
    // Closes the handle left open by Hub() so every operation starts from a closed driver.
    e.CloseDevice();
    for (bool fail : {false, true}) {
        // Without a count the failures happen on every try; reinstalling makes the driver see the
        // changed script.
        if (fail) script.Fail(In(kBridge)).Fail(Out(kBridge));
        script.Install(driver);
        for (const OneRequest& op : OneRequestOperations()) {
            const int opens = driver.opens, closes = driver.closes;
            EXPECT_EQ(op.call(e), !fail) << op.name;
            EXPECT_EQ(driver.opens, opens + 1) << op.name;
            EXPECT_EQ(driver.closes, closes + 1) << op.name;
            EXPECT_FALSE(e.IsDriverOpen()) << op.name;
        }
    }
}

// Hub() builds a single hub, so index 1 has no known chip and each operation is refused before any
// USB request.
TEST_F(PdBridgeTest, AHubThatCannotBeSelectedGetsNoRequest) {
    EngineProbe& e = Hub();
    CaptureLog();
    int state = -1;
    EXPECT_FALSE(e.ReadRunningState(1, state));
    // The refused read leaves its out value as it was.
    EXPECT_EQ(state, -1);
    EXPECT_FALSE(e.EnterPDISPMode(1));
    EXPECT_TRUE(driver.UsbRequests().empty());
    const std::string log = LogText();
    // The unknown-chip line must appear exactly once: ReadRunningState logs it, while
    // EnterPDISPMode refuses without logging.
    const size_t first = log.find("m_cIsp.HubInitial == CHIP_ID_UNKNOWN\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("m_cIsp.HubInitial == CHIP_ID_UNKNOWN\n", first + 1), std::string::npos)
        << "EnterPDISPMode does not log the unknown chip";
}

// ---- Replies ----

TEST_F(PdBridgeTest, TheUpdateMethodIsMappedFromTheReply) {
    // count and method are the two reply bytes; expectedMethod is what GetPdIspType must report.
    struct Case {
        uint8_t count, method;
        int expectedMethod;
    };
    // Method bytes 1 and 2 pass through unchanged, 0 becomes 3 and an unlisted value such as 7
    // becomes 0, while the count byte is passed on as is.
    for (const Case& c : {Case{5, 0, 3}, Case{2, 2, 2}, Case{1, 1, 1}, Case{1, 7, 0}}) {
        // Scripted before Hub() so the newly opened engine sees this case's reply.
        script.Reply(In(kBridge, 0x000A), {c.count, c.method});
        EngineProbe& e = Hub();
        int count = -1, method = -1;
        EXPECT_TRUE(e.GetPdIspType(0, count, method));
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(method, c.expectedMethod);
        // Destroys the engine so the next iteration's Hub() opens a fresh one over the updated
        // script.
        engine.reset();
    }
}

// Each read gets its own reply; the running block is the third byte (index 2) of the six-byte
// 0x000D reply, which the firmware-version read copies whole.
TEST_F(PdBridgeTest, ReadsWriteBackTheirReplyBytes) {
    script.Reply(In(kBridge, 0x0000), {0x01});
    script.Reply(In(kBridge, 0x0001), {0x81});
    script.Reply(In(kBridge, 0x0205), {0x5A});
    script.Reply(In(kBridge, 0x000D), {0xD2, 0x04, 0x03, 0x2E, 0x16, 0x77});
    EngineProbe& e = Hub();
    int state = -1, status = -1;
    char sink = 0;
    uint8_t block = 0, record[6] = {};
    EXPECT_TRUE(e.ReadRunningState(0, state));
    EXPECT_EQ(state, 1);
    EXPECT_TRUE(e.GetPdToSinkStatus(0, sink));
    // The cast keeps 0x81 from comparing as a negative value where char is signed.
    EXPECT_EQ(static_cast<uint8_t>(sink), 0x81);
    EXPECT_TRUE(e.PdGetStatus(0, 1, status));
    EXPECT_EQ(status, 0x5A);
    EXPECT_TRUE(e.PdReadTheRunningBlock(0, block));
    EXPECT_EQ(block, 3);
    EXPECT_TRUE(e.Pd_ReadFirmwareVersion(0, record));
    EXPECT_EQ(std::vector<uint8_t>(record, record + 6), (std::vector<uint8_t>{0xD2, 0x04, 0x03, 0x2E, 0x16, 0x77}));
}

// Each case fails in a different way: a failed request, a reply of zero bytes for a one-byte read,
// and a failed six-byte read.
TEST_F(PdBridgeTest, AFailedOrShortReadIsAFailureThatLeavesTheOutValueAlone) {
    script.Fail(In(kBridge, 0x0000));
    // The driver reports 0 bytes transferred for this request.
    script.Short(In(kBridge, 0x0205), 0);
    script.Fail(In(kBridge, 0x000D));
    EngineProbe& e = Hub();
    CaptureLog();
    int state = -1, status = -1;
    uint8_t block = 0xEE;
    // A failed running-state read must not look like "the controller runs its ISP code" (0).
    EXPECT_FALSE(e.ReadRunningState(0, state));
    EXPECT_EQ(state, -1);
    EXPECT_FALSE(e.PdGetStatus(0, 1, status));
    EXPECT_EQ(status, -1);
    EXPECT_FALSE(e.PdReadTheRunningBlock(0, block));
    EXPECT_EQ(block, 0xEE);
    const std::string log = LogText();
    // These two reads log a line named after the operation.
    EXPECT_NE(log.find("ReadRunningState SendCommand ERROR!\n"), std::string::npos);
    EXPECT_NE(log.find("PdReadTheRunningBlock SendCommand ERROR!\n"), std::string::npos);
}

// Every bridge write fails, and each operation must log its own message.
TEST_F(PdBridgeTest, FailedWritesLogTheirOperation) {
    script.Fail(Out(kBridge));
    EngineProbe& e = Hub();
    CaptureLog();
    EXPECT_FALSE(e.PdSelect(0, 1));
    EXPECT_FALSE(e.EnterPDISPMode(0));
    EXPECT_FALSE(e.HubGetsFlashControl(0));
    const std::string log = LogText();
    EXPECT_NE(log.find("Send PD Select Failed!\n"), std::string::npos);
    EXPECT_NE(log.find("EnterPDISPMode SendCommand ERROR!\n"), std::string::npos);
    EXPECT_NE(log.find("HubGetsFlashControl SendCommand ERROR!\n"), std::string::npos);
}

// ---- Chunked transfers ----

TEST_F(PdBridgeTest, AWriteOf64BytesIsOneLastChunk) {
    // 64 bytes fit in one chunk, which is also the last, so the high byte of wValue is 0x00 for
    // bank 0 and the progress reaches the given end, 100.
    EngineProbe& e = Hub();
    std::vector<uint8_t> fw(64, 0x11);
    uint8_t percent = 0;
    ASSERT_TRUE(e.WriteFw(0, 0, fw.data(), 64, percent, 100));
    const auto requests = driver.UsbRequests();
    ASSERT_EQ(requests.size(), 1u);
    // Each recorded request starts with its setup bytes, which ReadSetup decodes; SentData returns
    // the bytes that follow.
    EXPECT_EQ(::kvflt::ReadSetup(requests[0].data()), (UsbSetup{0x40, kBridge, 0x0004, 0, 64}));
    EXPECT_EQ(SentData(requests[0]), fw);
    EXPECT_EQ(percent, 100);
}

// 65 bytes make two 64-byte chunks: the first, with high byte 0x03, carries bytes 0 to 63; the
// last, with high byte 0x02, carries the 65th byte and is padded with 0xFF to a full chunk.
TEST_F(PdBridgeTest, AWriteOf65BytesIsTwoFullChunksTheLastFilledWithFF) {
    EngineProbe& e = Hub();
    std::vector<uint8_t> fw(65);
    for (size_t i = 0; i < fw.size(); ++i) fw[i] = static_cast<uint8_t>(i);
    uint8_t percent = 0;
    ASSERT_TRUE(e.WriteFw(0, 1, fw.data(), 65, percent, 100));
    const auto requests = driver.UsbRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(::kvflt::ReadSetup(requests[0].data()), (UsbSetup{0x40, kBridge, 0x0304, 0, 64}));
    EXPECT_EQ(::kvflt::ReadSetup(requests[1].data()), (UsbSetup{0x40, kBridge, 0x0204, 0, 64}));
    std::vector<uint8_t> last(64, 0xFF);
    // fw[64] holds 64, the only real byte of the last chunk.
    last[0] = 64;
    EXPECT_EQ(SentData(requests[1]), last);
    EXPECT_EQ(percent, 100) << "the progress never passes its end";
}

TEST_F(PdBridgeTest, AReadOf128BytesFromBank1IsTwoChunks) {
    // Each chunk is filled with the high byte of its wValue XORed with the offset, so byte 0 of a
    // chunk shows which request filled it.
    script.Answer(In(kBridge), [](const UsbSetup& s, uint8_t* data, uint32_t size) {
        for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(s.wValue >> 8 ^ i);
    });
    EngineProbe& e = Hub();
    std::vector<uint8_t> destination(128 + 4, 0xEE);
    uint8_t percent = 0;
    ASSERT_TRUE(e.ReadFw(0, 1, destination.data(), 128, percent, 50));
    const std::vector<UsbSetup> sent = SentSetups(driver);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (UsbSetup{0xC0, kBridge, 0x0306, 0, 64}));
    EXPECT_EQ(sent[1], (UsbSetup{0xC0, kBridge, 0x0206, 0, 64}));
    // Bank 1 reads use the same high bytes as bank 1 writes: 0x03 for the first chunk and 0x02 for
    // the last.
    EXPECT_EQ(destination[0], 0x03);
    EXPECT_EQ(destination[64], 0x02);
    // The guard bytes after the 128 requested bytes keep 0xEE.
    EXPECT_EQ(destination[128], 0xEE);
    // The progress stops exactly at the end given by the caller, 50.
    EXPECT_EQ(percent, 50);
}

// 100 bytes take two chunks and the last one still asks for 64 bytes, but only its first 36 are
// copied: byte 99 comes from the reply while byte 100 keeps its guard value.
TEST_F(PdBridgeTest, AShortReadStoresOnlyTheRequestedBytes) {
    EngineProbe& e = Hub();
    std::vector<uint8_t> destination(100 + 4, 0xEE);
    uint8_t percent = 0;
    ASSERT_TRUE(e.ReadFw(0, 0, destination.data(), 100, percent, 100));
    EXPECT_EQ(SentSetups(driver).back(), (UsbSetup{0xC0, kBridge, 0x0006, 0, 64}));
    EXPECT_EQ(destination[99], 0x00);
    EXPECT_EQ(destination[100], 0xEE);
}

// The progress starts from the value already in percent (30) and moves a quarter of the way to the
// end (60) after each of the four chunks of 256 bytes: 37.5, 45 and 52.5 are stored as 37, 45 and
// 52, so fractions are dropped.
TEST_F(PdBridgeTest, TheProgressRunsFromItsStartToItsEnd) {
    std::vector<int> seen;
    uint8_t percent = 30;
    script.Answer(Out(kBridge), [](const UsbSetup&, uint8_t*, uint32_t) {});
    EngineProbe& e = Hub();
    // Replaces the hook the script installed, so every request records the progress as it stands
    // when sent and then succeeds with the default outcome.
    driver.onUsbRequest = [&](const UsbSetup&, uint8_t*, uint32_t) {
        seen.push_back(percent);
        return FakeFilterDriver::UsbOutcome{};
    };
    std::vector<uint8_t> fw(256);
    ASSERT_TRUE(e.WriteFw(0, 0, fw.data(), 256, percent, 60));
    // The value after the call is recorded as well, giving the final 60.
    seen.push_back(percent);
    EXPECT_EQ(seen, (std::vector<int>{30, 37, 45, 52, 60}));
}

// The first chunk of a 256-byte bank 0 write has high byte 0x01, since more chunks follow; its
// failure ends the write without retry and leaves the progress at 0.
TEST_F(PdBridgeTest, AFailedChunkEndsTheTransferAtOnce) {
    script.Fail(Out(kBridge, 0x0104));
    EngineProbe& e = Hub();
    CaptureLog();
    std::vector<uint8_t> fw(256);
    uint8_t percent = 0;
    EXPECT_FALSE(e.WriteFw(0, 0, fw.data(), 256, percent, 100));
    EXPECT_EQ(driver.UsbRequests().size(), 1u) << "no retry, no further chunk";
    EXPECT_EQ(percent, 0);
    EXPECT_NE(LogText().find("WriteFw SendCommand ERROR!\n"), std::string::npos);
}

TEST_F(PdBridgeTest, AShortChunkReplyFailsTheRead) {
    // A 32-byte reply to a 64-byte chunk request counts as a failed read.
    script.Short(In(kBridge, 0x0006), 32);
    EngineProbe& e = Hub();
    CaptureLog();
    std::vector<uint8_t> destination(128);
    uint8_t percent = 0;
    EXPECT_FALSE(e.ReadFw(0, 0, destination.data(), 128, percent, 100));
    EXPECT_NE(LogText().find("ReadFw SendCommand ERROR!\n"), std::string::npos);
}

// A zero or negative length, a null buffer, bank 128 and bank -1 are all refused before any
// request is sent.
TEST_F(PdBridgeTest, ChunkedTransfersRefuseEmptyLengthsAndBadBanks) {
    EngineProbe& e = Hub();
    std::vector<uint8_t> fw(64);
    uint8_t percent = 0;
    EXPECT_FALSE(e.WriteFw(0, 0, fw.data(), 0, percent, 100));
    EXPECT_FALSE(e.WriteFw(0, 0, fw.data(), -5, percent, 100));
    EXPECT_FALSE(e.WriteFw(0, 0, nullptr, 64, percent, 100));
    EXPECT_FALSE(e.ReadFw(0, 128, fw.data(), 64, percent, 100));
    EXPECT_FALSE(e.WriteFw(0, -1, fw.data()));
    EXPECT_TRUE(driver.UsbRequests().empty());
}

// PdSendChunks writes with sub-command 0x0D: 100 bytes make two 64-byte chunks, the first with
// high byte 0x00 and the last with 0x01, the last carrying bytes 64 to 99 at offsets 0 to 35 and
// 0xFF from offset 36 on.
TEST_F(PdBridgeTest, ChunkedDataWritesSetBit8OnTheLastChunkOnly) {
    EngineProbe& e = Hub();
    std::vector<uint8_t> data(100, 0x42);
    EXPECT_TRUE(e.PdSendChunks(data.data(), 100));
    const auto requests = driver.UsbRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(::kvflt::ReadSetup(requests[0].data()), (UsbSetup{0x40, kBridge, 0x000D, 0, 64}));
    EXPECT_EQ(::kvflt::ReadSetup(requests[1].data()), (UsbSetup{0x40, kBridge, 0x010D, 0, 64}));
    EXPECT_EQ(SentData(requests[1])[35], 0x42);
    EXPECT_EQ(SentData(requests[1])[36], 0xFF);
}

TEST_F(PdBridgeTest, AChunkedDataWriteTriesEachChunkTwiceThenStops) {
    // The first request for the first chunk fails once; its second try succeeds, so two chunks
    // take three requests.
    script.Fail(Out(kBridge, 0x000D), 1);
    EngineProbe& e = Hub();
    std::vector<uint8_t> data(100);
    EXPECT_TRUE(e.PdSendChunks(data.data(), 100));
    EXPECT_EQ(driver.UsbRequests().size(), 3u);

    // Now the first chunk fails every time: after two tries the write stops, and the last chunk is
    // never sent.
    script.Fail(Out(kBridge, 0x000D));
    script.Install(driver);
    driver.calls.clear();
    CaptureLog();
    EXPECT_FALSE(e.PdSendChunks(data.data(), 100)) << "a chunk that cannot be sent fails the write";
    EXPECT_EQ(driver.UsbRequests().size(), 2u);
    // The log line starts with the 421 text and ends with a four-digit zero field rather than a 0x
    // value.
    EXPECT_NE(LogText().find("421 Error:Write data failed! address  0000\n"), std::string::npos);
}

}  // namespace
}  // namespace engine_test
