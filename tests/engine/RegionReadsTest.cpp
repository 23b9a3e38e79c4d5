// Reads of the hub's flash: image header fields, areas in packets, their request forms, retries
// and failures; and the engine's numeric helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "HubScript.h"

namespace engine_test {
namespace {

// The read request code; the scripted answer below decodes the flash address from its wValue and
// wIndex.
constexpr uint8_t kRead = 0x82;

// The flash content the model serves: a pattern that differs at every address of a bank.
uint8_t Pattern(uint32_t a) { return static_cast<uint8_t>(a ^ (a >> 8) ^ (a >> 16)); }
// The bytes the model serves for [address, address + length), used to check what a read copied.
std::vector<uint8_t> PatternAt(uint32_t address, uint32_t length) {
    std::vector<uint8_t> out(length);
    for (uint32_t i = 0; i < length; ++i) out[i] = Pattern(address + i);
    return out;
}

class RegionReadsTest : public EngineTest {
protected:
    // The flash table file is written first for the engine's part identification; the model then
    // answers every read with pattern data, the 0x0502 read with a ready status and the
    // identification read with FlashId(), so identification succeeds unless a test scripts
    // otherwise.
    RegionReadsTest() {
        m_scratch.Write("KVFlash.fl", FlashTableText());
        // Read-code requests read the flash at ((wValue >> 12) << 16) | wIndex.
        script.Answer(In(kRead), [](const UsbSetup& s, uint8_t* data, uint32_t size) {
            // The top four bits of wValue choose the 64 KB bank: wValue 0x1000 with wIndex 0xFFC0
            // reads from address 0x1FFC0.
            const uint32_t address = static_cast<uint32_t>(s.wValue >> 12) << 16 | s.wIndex;
            for (uint32_t i = 0; i < size; ++i) data[i] = Pattern(address + i);
        });
        script.Reply(In(kRead, 0x0502), {0});  // status register: ready
        script.Reply(In(kRead, kFlashIdValue), FlashId());
    }

    // One hub on its USB 2 side (64-byte packets), of chip kind `kind`.
    EngineProbe& Hub(int kind) {
        driver.hubs = {MakeHub(0x11, 1, 0x0210, "{C1}", "6&AAA&0&1")};
        script.Install(driver);
        EngineProbe& e = Opened();
        // Overrides the chip kind found while opening, so each test picks the kind it checks.
        e.SetChipKind(0, kind);
        return e;
    }
    // The reads of flash data (not the identification's requests).
    std::vector<UsbSetup> DataReads(uint8_t request = kRead) const {
        std::vector<UsbSetup> out;
        for (const UsbSetup& s : SentSetups(driver)) {
            // Identification and status reads are left out by their wValue, so counts and orders
            // cover only the data packets.
            const bool identification = s.wValue == kFlashIdValue || s.wValue == 0x0502;
            // The request code can be chosen because one read method uses 0xCA instead of kRead.
            if (s.bRequest == request && s.bmRequestType == 0xC0 && !identification) out.push_back(s);
        }
        return out;
    }

    HubScript script;
};

// ---- Image fields ----

TEST_F(RegionReadsTest, TheVersionIsTheLittleEndianWordAt0x10E) {
    // Base 0x10000 gives wValue 0x1000; the version is read as four bytes at 0x010E and built from
    // the first two, lowest first (05 01 gives 0x0105), while the other two are ignored.
    script.Reply(In(kRead, 0x1000, 0x010E), {0x05, 0x01, 0xAA, 0xBB});
    EngineProbe& e = Hub(11);
    EXPECT_EQ(e.ReadXromFwVersion(0x10000), 0x0105);
    EXPECT_EQ(SentSetups(driver).back(), (UsbSetup{0xC0, kRead, 0x1000, 0x010E, 4}));
}

TEST_F(RegionReadsTest, AnUnreadableVersionIsMinusOneNotZero) {
    // Every read at 0x010E fails, in whatever bank.
    script.Fail(In(kRead, std::nullopt, 0x010E));
    EXPECT_EQ(Hub(11).ReadXromFwVersion(0), -1);
}

TEST_F(RegionReadsTest, AShortVersionReplyIsAFailedRead) {
    // A one-byte reply to the four-byte read.
    script.Short(In(kRead, std::nullopt, 0x010E), 1);
    EXPECT_EQ(Hub(11).ReadXromFwVersion(0), -1);
}

// The tag ends at its first zero byte, so 'X', 'R', 0, 0 gives "XR", and hub index 3 does not
// exist.
TEST_F(RegionReadsTest, TheRegionTagIsTheFourBytesAt0xFC) {
    script.Reply(In(kRead, 0x2000, 0x00FC), {'H', 'O', 'S', 'T'});
    script.Reply(In(kRead, 0x3000, 0x00FC), {'X', 'R', 0, 0});
    EngineProbe& e = Hub(11);
    EXPECT_EQ(e.ReadXromString(0, 0x20000), "HOST");
    EXPECT_EQ(e.ReadXromString(0, 0x30000), "XR");
    EXPECT_EQ(e.ReadXromString(3, 0x20000), "") << "no such hub";
}

TEST_F(RegionReadsTest, AFailedTagReadIsAnEmptyTag) {
    script.Fail(In(kRead, std::nullopt, 0x00FC));
    EXPECT_EQ(Hub(11).ReadXromString(0, 0), "");
}

// The engine first enters ISP mode with a 0x81 write of wValue 1, then reads a whole packet at
// 0x00FB whose first byte counts kilobytes: 0x18 is 24, and 24 × 1024 is 0x6000.
TEST_F(RegionReadsTest, TheImageSizeIsReadInIspModeAsKilobytes) {
    script.Reply(In(kRead, 0x1000, 0x00FB), {0x18});
    EngineProbe& e = Hub(11);
    EXPECT_EQ(e.ReadXromImageSize(0, 0x10000), 0x6000u);
    const std::vector<UsbSetup> sent = SentSetups(driver);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (UsbSetup{0x40, 0x81, 1, 0, 0}));
    EXPECT_EQ(sent[1], (UsbSetup{0xC0, kRead, 0x1000, 0x00FB, 64}));
}

// A failed ISP entry gives size 0 with the 445 text; hub index 4 gives 0 with a hub index error.
TEST_F(RegionReadsTest, TheImageSizeReadFailsWithoutIspModeOrAHub) {
    script.Fail(Out(0x81));
    EngineProbe& e = Hub(11);
    EXPECT_EQ(e.ReadXromImageSize(0, 0), 0u);
    EXPECT_EQ(e.LastError(), "445 Enter ISP mode ERROR.");
    EXPECT_EQ(e.ReadXromImageSize(4, 0), 0u);
    EXPECT_EQ(e.LastError(), "Hub index ERROR!");
}

// Size byte 0x20 gives 0x8000 bytes, so the checksum word is read at 0x8000 - 2 = 0x7FFE, highest
// byte first: 12 34 gives 0x1234.
TEST_F(RegionReadsTest, TheChecksumOfAKind11ImageSitsBeforeItsEnd) {
    script.Reply(In(kRead, 0x1000, 0x00FB), {0x20});  // 32 KB
    script.Reply(In(kRead, 0x1000, 0x7FFE), {0x12, 0x34});
    EXPECT_EQ(Hub(11).ReadXromCheckSum(0, 0x10000, 11), 0x1234);
}

// Kinds 7 and 9 read at a fixed offset without a size read, and again highest byte first: BE EF
// gives 0xBEEF.
TEST_F(RegionReadsTest, TheChecksumOfKinds7And9SitsAt0x5FFE) {
    script.Reply(In(kRead, 0x0000, 0x5FFE), {0xBE, 0xEF});
    EXPECT_EQ(Hub(7).ReadXromCheckSum(0, 0, 7), 0xBEEF);
    EXPECT_FALSE(HasSetup(driver, In(kRead, std::nullopt, 0x00FB))) << "no size read";
}

// A size of 0 and a failed size read both give -1, and in both cases only size reads and ISP
// entries (request 0x81) are sent, with no checksum read at an offset computed from a missing
// size.
TEST_F(RegionReadsTest, AnEmptyOrUnreadableSizeGivesNoChecksumAndNoReadBelowTheImage) {
    script.Reply(In(kRead, 0x1000, 0x00FB), {0x00});
    EngineProbe& e = Hub(11);
    EXPECT_EQ(e.ReadXromCheckSum(0, 0x10000, 11), -1);
    script.Fail(In(kRead, std::nullopt, 0x00FB));
    script.Install(driver);
    EXPECT_EQ(e.ReadXromCheckSum(0, 0x10000, 11), -1);
    for (const UsbSetup& s : SentSetups(driver)) EXPECT_EQ(s.wIndex == 0x00FB || s.bRequest == 0x81, true) << s;
}

TEST_F(RegionReadsTest, AnUnreadableChecksumIsMinusOne) {
    script.Fail(In(kRead, std::nullopt, 0x5FFE));
    EXPECT_EQ(Hub(9).ReadXromCheckSum(0, 0, 9), -1);
    // Only hub 0 exists, so index 2 gives -1 without a request.
    EXPECT_EQ(engine->ReadXromCheckSum(2, 0, 9), -1) << "no such hub";
}

// ---- Area reads ----

TEST_F(RegionReadsTest, AnXromReadPastTheKindsAreaReadsNothing) {
    // The kind 7 area ends at 0x6000 and 0x5F00 + 0x200 = 0x6100 passes it, so the read is refused
    // before any request and logged with both values in hex without a prefix.
    EngineProbe& e = Hub(7);
    CaptureLog();
    std::vector<uint8_t> data(0x200);
    EXPECT_FALSE(e.ReadXrom(data.data(), 0x5F00, 0x200, 0, true));
    EXPECT_TRUE(driver.UsbRequests().empty());
    EXPECT_NE(LogText().find("XRom address overflow! addr 5f00 length 200\n"), std::string::npos);
}

// For each kind, a 64-byte read ending exactly at the area end succeeds and one ending a byte
// later fails: kind 2 ends at 0x5000, kinds 7, 9 and 12 at 0x6000, and kinds 11, 13 and 16 at
// 0x8000.
TEST_F(RegionReadsTest, AnXromReadEndsAtTheAreaOfEachKind) {
    struct Case {
        int kind;
        uint16_t end;
    };
    for (const Case& c : {Case{2, 0x5000}, Case{7, 0x6000}, Case{9, 0x6000}, Case{12, 0x6000}, Case{11, 0x8000},
                          Case{13, 0x8000}, Case{16, 0x8000}}) {
        EngineProbe& e = Hub(c.kind);
        std::vector<uint8_t> data(0x40);
        EXPECT_TRUE(e.ReadXrom(data.data(), static_cast<uint16_t>(c.end - 0x40), 0x40, 0, true)) << c.kind;
        EXPECT_FALSE(e.ReadXrom(data.data(), static_cast<uint16_t>(c.end - 0x3F), 0x40, 0, true)) << c.kind;
        engine.reset();
    }
}

TEST_F(RegionReadsTest, AnXromRangeCheckOfAnUnknownKindFails) {
    EngineProbe& e = Hub(CHIP_ID_UNKNOWN);
    std::vector<uint8_t> data(4);
    // An unknown kind has no area, so the range check itself fails with the 425 text.
    EXPECT_FALSE(e.ReadXrom(data.data(), 0, 4, 0, true));
    EXPECT_EQ(e.LastError(), "425 Error:Get hub info ERROR! unknown chip type.");
}

// The hub's packets are 64 bytes, so 100 bytes at 0x100 take packets at 0x100 and 0x140 and only
// 36 bytes of the second are kept; the read also sleeps at least 1000 ms in total on the fake
// clock.
TEST_F(RegionReadsTest, AReadOf100BytesTakesTwoPacketsOf64AndCopies100) {
    EngineProbe& e = Hub(11);
    std::vector<uint8_t> data(104, 0xEE);
    const uint64_t slept = clock.SleptMs();
    ASSERT_TRUE(e.ReadXrom(data.data(), 0x0100, 100, 0, true));
    const std::vector<UsbSetup> reads = DataReads();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], (UsbSetup{0xC0, kRead, 0x0000, 0x0100, 64}));
    EXPECT_EQ(reads[1], (UsbSetup{0xC0, kRead, 0x0000, 0x0140, 64}));
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 100), PatternAt(0x100, 100));
    EXPECT_EQ(data[100], 0xEE) << "nothing copied past the length";
    EXPECT_GE(clock.SleptMs() - slept, 1000u);
}

TEST_F(RegionReadsTest, XromReadsCarryTheBankByTheReadWriteMethod) {
    struct Case {
        int method;
        int kind;
        UsbSetup first;
    };
    // Method 4 reads with request 0xCA and wValue 0; method 3 reads with kRead and 0x0004 in
    // wValue; method 0 sends wValue 0 for both kinds.
    const Case cases[] = {{4, 11, {0xC0, 0xCA, 0x0000, 0x0200, 64}},
                          {3, 11, {0xC0, kRead, 0x0004, 0x0200, 64}},
                          {0, 11, {0xC0, kRead, 0x0000, 0x0200, 64}},
                          {0, 7, {0xC0, kRead, 0x0000, 0x0200, 64}}};
    for (const Case& c : cases) {
        EngineProbe& e = Hub(c.kind);
        std::vector<uint8_t> data(16);
        // The identification sets the method from the part; the test's method replaces it after.
        script.Answer(In(kRead, kFlashIdValue), [&e, method = c.method](const UsbSetup&, uint8_t* d, uint32_t) {
            d[0] = 0xEF, d[1] = 0x40, d[2] = 0x18;
            e.HubFlash(0).rwMethod = method;
        });
        script.Install(driver);
        ASSERT_TRUE(e.ReadXrom(data.data(), 0x0200, 16, 0, false));
        EXPECT_EQ(DataReads(c.method == 4 ? 0xCA : kRead).front(), c.first) << c.method;
        engine.reset();
        driver.calls.clear();
    }
}

// 0xFFC0 + 128 crosses 0x10000: the first packet goes with wValue 0 and wIndex 0xFFC0, the second
// with wValue 0x1000 and wIndex 0.
TEST_F(RegionReadsTest, AFlashReadAcrossA64KbBoundaryCarriesTheNextBank) {
    EngineProbe& e = Hub(11);
    std::vector<uint8_t> data(128);
    ASSERT_TRUE(e.ReadFlashData(data.data(), 128, 0xFFC0, 0));
    const std::vector<UsbSetup> reads = DataReads();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], (UsbSetup{0xC0, kRead, 0x0000, 0xFFC0, 64}));
    EXPECT_EQ(reads[1], (UsbSetup{0xC0, kRead, 0x1000, 0x0000, 64}));
    EXPECT_EQ(data, PatternAt(0xFFC0, 128));
}

// Only 32 bytes remain below 0x20000, so the first packet asks for 32; the next starts at 0x20000
// (wValue 0x2000) and asks for a whole 64 bytes, of which 32 are kept.
TEST_F(RegionReadsTest, APacketNeverStraddlesA64KbBoundary) {
    EngineProbe& e = Hub(11);
    std::vector<uint8_t> data(64);
    ASSERT_TRUE(e.ReadFlashData(data.data(), 64, 0x1FFE0, 0));
    const std::vector<UsbSetup> reads = DataReads();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], (UsbSetup{0xC0, kRead, 0x1000, 0xFFE0, 32}));
    EXPECT_EQ(reads[1], (UsbSetup{0xC0, kRead, 0x2000, 0x0000, 64}));  // a whole packet, 32 bytes taken
    EXPECT_EQ(data, PatternAt(0x1FFE0, 64));
}

// The read would end at 0x100020, past 0xFFFFF, the last address that a four-bit bank in wValue
// and a 16-bit wIndex can form.
TEST_F(RegionReadsTest, AFlashReadBeyondWhatTheRequestCanAddressFailsWithoutARequest) {
    EngineProbe& e = Hub(11);
    std::vector<uint8_t> data(64);
    EXPECT_FALSE(e.ReadFlashData(data.data(), 64, 0xFFFE0, 0));
    EXPECT_EQ(e.LastError(), "Read address out of range!");
    EXPECT_TRUE(driver.UsbRequests().empty());
}

TEST_F(RegionReadsTest, APacketThatFailsOnceIsSentAgain) {
    // The packet at 0x40 fails only once; it is sent again, so two packets take three data reads.
    script.Fail(In(kRead, std::nullopt, 0x0040), 1);
    EngineProbe& e = Hub(11);
    std::vector<uint8_t> data(128);
    ASSERT_TRUE(e.ReadFlashData(data.data(), 128, 0, 0));
    EXPECT_EQ(DataReads().size(), 3u);
    EXPECT_EQ(data, PatternAt(0, 128));
}

TEST_F(RegionReadsTest, APacketThatFailsTwiceFailsTheReadWithItsAddress) {
    // The packet at 0x40 fails every time: after two tries the read stops, so three data reads are
    // sent and the later packets never are.
    script.Fail(In(kRead, std::nullopt, 0x0040));
    EngineProbe& e = Hub(11);
    CaptureLog();
    std::vector<uint8_t> data(256);
    EXPECT_FALSE(e.ReadFlashData(data.data(), 256, 0, 0));
    EXPECT_EQ(e.LastError(), "422 Error:Read data failed! address 0x40");
    // The log line adds the failing wIndex as four hex digits after the text.
    EXPECT_NE(LogText().find("422 Error:Read data failed! address 0x40 0040\n"), std::string::npos);
    EXPECT_EQ(DataReads().size(), 3u) << "nothing after the failed packet";
}

TEST_F(RegionReadsTest, AShortPacketReplyFailsTheRead) {
    // A 10-byte reply to a 64-byte packet fails the read at address 0.
    script.Short(In(kRead, std::nullopt, 0x0000), 10);
    EngineProbe& e = Hub(11);
    std::vector<uint8_t> data(64);
    EXPECT_FALSE(e.ReadFlashData(data.data(), 64, 0, 0));
    EXPECT_EQ(e.LastError(), "422 Error:Read data failed! address 0x0");
}

// A null buffer, a zero length and an unknown kind are each refused before any USB request.
TEST_F(RegionReadsTest, FlashReadsRefuseBadArgumentsAndUnknownHubs) {
    EngineProbe& e = Hub(11);
    std::vector<uint8_t> data(8);
    EXPECT_FALSE(e.ReadFlashData(nullptr, 8, 0, 0));
    EXPECT_EQ(e.LastError(), "Null data buffer!");
    EXPECT_FALSE(e.ReadFlashData(data.data(), 0, 0, 0));
    EXPECT_EQ(e.LastError(), "Illegal data length!");
    EXPECT_FALSE(e.ReadXrom(data.data(), 0, 0, 0, false));
    EXPECT_EQ(e.LastError(), "Illegal data length!");
    e.SetChipKind(0, CHIP_ID_UNKNOWN);
    EXPECT_FALSE(e.ReadFlashData(data.data(), 8, 0, 0));
    EXPECT_EQ(e.LastError(), "425 Error:Get hub info ERROR! unknown chip type.");
    EXPECT_TRUE(driver.UsbRequests().empty());
}

TEST_F(RegionReadsTest, AFlashPartThatCannotBeIdentifiedFailsTheRead) {
    // A three-byte ID reply that matches no part in the table fails with the 446 text before any
    // data read.
    script.Reply(In(kRead, kFlashIdValue), {1, 2, 3});
    EngineProbe& e = Hub(11);
    std::vector<uint8_t> data(8);
    EXPECT_FALSE(e.ReadFlashData(data.data(), 8, 0, 0));
    EXPECT_EQ(e.LastError(), "446 Mismatched FLASH type.");
    EXPECT_TRUE(DataReads().empty());
}

TEST_F(RegionReadsTest, TheBankAreaFollowsTheKindAndTheBondingDigit) {
    struct Case {
        int kind;
        char bonding, version;
        int area;
        uint16_t value, index;
    };
    // Area 1 starts at 0x0100, or at 0x8100 when the upper bank is used, and area 4 starts at
    // 0xE000; kind, bonding and version together decide whether the upper bank is used.
    const Case cases[] = {
        {7, 'O', '3', 1, 0x0000, 0x8100},                                      // bit 4 set: the upper bank
        {7, 'O', '3', 4, 0x0000, 0xE000},  {7, '8', '1', 1, 0x0000, 0x8100},   // version '1': the digit counts double
        {7, '8', '3', 1, 0x0000, 0x0100},  {11, 'O', '3', 1, 0x0000, 0x0100},  // kind 11 has no upper bank
        {12, 'G', '3', 4, 0x0000, 0xE000},
    };
    for (const Case& c : cases) {
        driver.hubs = {MakeHub(0x11, 1, 0x0210, "{C1}", "6&AAA&0&1")};
        script.Install(driver);
        EngineProbe& e = Opened();
        e.SetChipKind(0, c.kind);
        // Supplies the tool strings for this hub's instance path with the case's version and
        // bonding characters; RetrieveHubInfo must run before the read so the bonding is known.
        e.SetToolStringQuery(QueryOf(
            {ToolRecord("6&AAA&0&1", StaticText(c.version, "5826001", "644320", "0"), DynamicText(false, c.bonding))}));
        e.RetrieveHubInfo();
        std::vector<uint8_t> data(16);
        ASSERT_TRUE(e.ReadBankArea(data.data(), 16, 0, c.area));
        EXPECT_EQ(DataReads().front(), (UsbSetup{0xC0, kRead, c.value, c.index, 16})) << c.kind << c.bonding;
        engine.reset();
    }
}

// Area 4 starts at 0xE000, and 0x2040 bytes end at 0x10040, so the last packet is sent with wValue
// 0x1000 and wIndex 0 and the engine then reports bank 1 as current.
TEST_F(RegionReadsTest, TheBankAreaRemembersTheBankItReadLast) {
    driver.hubs = {MakeHub(0x11, 1, 0x0210, "{C1}", "6&AAA&0&1")};
    script.Install(driver);
    EngineProbe& e = Opened();
    e.SetChipKind(0, 7);
    e.SetToolStringQuery(
        QueryOf({ToolRecord("6&AAA&0&1", StaticText('3', "5826001", "644320", "0"), DynamicText(false, 'O'))}));
    e.RetrieveHubInfo();
    std::vector<uint8_t> data(0x2040);
    ASSERT_TRUE(e.ReadBankArea(data.data(), 0x2040, 0, 4));
    EXPECT_EQ(DataReads().back(), (UsbSetup{0xC0, kRead, 0x1000, 0x0000, 64}));
    EXPECT_EQ(e.CurrentFlashBank(), 1);
    EXPECT_EQ(data, PatternAt(0xE000, 0x2040));
}

// Reading 64 bytes at 0x12340: method 4 sends request 0xCA with the bank 1 in wValue (0x0001),
// method 3 on kind 7 sends wValue 0x0104, and method 0 on kind 11 sends 0x1000; wIndex is 0x2340
// in every case.
TEST_F(RegionReadsTest, BankDataReadsTakeTheRequestFormOfTheMethod) {
    struct Case {
        int method;
        int kind;
        UsbSetup first;
    };
    const Case cases[] = {{4, 7, {0xC0, 0xCA, 0x0001, 0x2340, 64}},
                          {3, 7, {0xC0, kRead, 0x0104, 0x2340, 64}},
                          {0, 11, {0xC0, kRead, 0x1000, 0x2340, 64}}};
    for (const Case& c : cases) {
        EngineProbe& e = Hub(c.kind);
        e.HubFlash(0).rwMethod = c.method;
        std::vector<uint8_t> data(64);
        ASSERT_TRUE(e.ReadBankData(0, 0, 0x12340, 64, data.data())) << c.method;
        EXPECT_EQ(DataReads(c.first.bRequest).front(), c.first) << c.method;
        engine.reset();
        driver.calls.clear();
    }
}

// With kind 7 and the method set while opening, an address above 64 KB is refused, while 0xFFC0 +
// 64 ends exactly at 0x10000 and is allowed.
TEST_F(RegionReadsTest, BankDataOfAKindWithoutBankValueStaysInTheFirst64Kb) {
    EngineProbe& e = Hub(7);
    std::vector<uint8_t> data(64);
    EXPECT_FALSE(e.ReadBankData(0, 0, 0x12340, 64, data.data()));
    EXPECT_EQ(e.LastError(), "Read address out of range!");
    EXPECT_TRUE(e.ReadBankData(0, 0, 0xFFC0, 64, data.data()));
}

TEST_F(RegionReadsTest, AFailedBankDataPacketLogsValueAndIndex) {
    script.Fail(In(kRead, 0x1000, 0x2340));
    EngineProbe& e = Hub(11);
    CaptureLog();
    std::vector<uint8_t> data(64);
    EXPECT_FALSE(e.ReadBankData(0, 0, 0x12340, 64, data.data()));
    // The log line adds wValue and wIndex as eight hex digits, 1000 then 2340.
    EXPECT_NE(LogText().find("422 Error:Read data failed! address 0x2340 10002340\n"), std::string::npos);
}

// ---- Numeric helpers ----

TEST(EngineNumericTest, TheChecksumIsTheWrappingSumFromTheInitialValue) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    // 'a' + 'b' + 'c' = 97 + 98 + 99 = 294 = 0x126; a zero length or a null buffer returns the
    // initial value.
    EXPECT_EQ(CISP::ComputeCheckSum(abc, 3, 0), 0x0126);
    EXPECT_EQ(CISP::ComputeCheckSum(abc, 0, 0x4321), 0x4321);
    EXPECT_EQ(CISP::ComputeCheckSum(nullptr, 5, 7), 7);
    // The sum is kept to 16 bits, so 0x100FE becomes 0x00FE.
    std::vector<uint8_t> ff(0x102, 0xFF);  // 0x102 x 0xFF = 0x100FE
    EXPECT_EQ(CISP::ComputeCheckSum(ff.data(), ff.size(), 0), 0x00FE);
}

TEST(EngineNumericTest, DigitsToIntReadsTheDigitsBetweenBothIndexes) {
    const uint8_t text[] = {'x', '2', '0', '1', '9', 'y'};
    // Both indexes are inclusive: from text + 1, indexes 0 to 3 read "2019"; from text, 1 to 2
    // read "20".
    EXPECT_EQ(CISP::DigitsToInt(text + 1, 0, 3), 2019);
    EXPECT_EQ(CISP::DigitsToInt(text, 1, 2), 20);
    // A start after the end and a null buffer both give 0.
    EXPECT_EQ(CISP::DigitsToInt(text, 3, 2), 0);
    EXPECT_EQ(CISP::DigitsToInt(nullptr, 0, 3), 0);
}

TEST(EngineNumericTest, HexDigitValueCoversDigitsAndLetters) {
    // Digits and letters of either case take values 0 to 35, so 'z' and 'Z' are both 35, and every
    // other character gives 0.
    const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'z', 35},
                                          {'A', 10}, {'Z', 35}, {'?', 0},  {' ', 0},  {'\xFF', 0}};
    for (const auto& [c, value] : cases) EXPECT_EQ(CISP::HexDigitValue(c), value) << c;
}

}  // namespace
}  // namespace engine_test
