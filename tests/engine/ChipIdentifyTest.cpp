// Identifying a hub's chip kind: hubs of every kind in mask-ROM code and running firmware, the
// chip tag read from the image, the requests of the identification and its failures; the bonding
// class; the switch into mask-ROM code.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "HubScript.h"

namespace engine_test {
namespace {

// Instance ID that ties the tool string records to the single hub Identify builds. Tool() stamps
// it into every record, so the query finds this hub's strings by ID.
constexpr const char* kInstance = "6&HUB&0&1";
// bRequest of every read that these tests match on: the flash ID probe, the 1-byte bank probe and
// the 64-byte chip tag read at 0x01D0.
constexpr uint8_t kRead = 0x82;

// Every test starts with a flash table in scratch and a scripted flash ID reply, so identification
// gets past the flash step. A test that registers its own reply for the same request replaces this
// one, as the unidentifiable-flash test does.
class ChipIdentifyTest : public EngineTest {
protected:
    ChipIdentifyTest() {
        // The flash table must exist before the engine looks for it, which can happen on the first
        // HubInitial.
        m_scratch.Write("KVFlash.fl", FlashTableText());
        script.Reply(In(kRead, kFlashIdValue), FlashId());
    }

    // One hub (USB 2 side) with `bcdDevice`, reporting `records` as its tool strings; identified.
    int Identify(uint16_t bcdDevice, std::vector<kvi::HubToolStringRecord> records, uint16_t bcdUsb = 0x0210) {
        // The hub reports vendor 0xF1A8, product 0x0625 and the given bcdDevice. The default
        // bcdUsb of 0x0210 makes it a USB 2 side, which is taken into the hub list without any
        // pairing setting.
        driver.hubs = {MakeHub(0x11, 1, bcdUsb, "{C1}", kInstance, 0xF1A8, 0x0625, bcdDevice)};
        // Replies, failures and short replies registered before this point take effect, including
        // those from ChipTag and the constructor. Installing on the driver lets every request
        // HubInitial sends be answered from the script.
        script.Install(driver);
        // The tool string query must be set on the opened engine before HubInitial, because
        // identification reads the mask-ROM flag, bonding digit, version and IDs from it.
        Opened().SetToolStringQuery(QueryOf(std::move(records)));
        return engine->HubInitial(0);
    }
    // A tool string: mask-ROM code or firmware, the bonding digit, version, mask and running IDs.
    static kvi::HubToolStringRecord Tool(bool maskRom, char bonding, char version = '3',
                                         const std::string& runningId = "0000000",
                                         const std::string& maskId = "5826001", const std::string& vendor = "") {
        // The static text carries the version digit, the mask ID, a fixed middle field and the
        // running ID. The dynamic text carries the mask-ROM flag and the bonding digit. The vendor
        // tests pass "xx1" to put '1' in the vendor text's third byte.
        return ToolRecord(kInstance, StaticText(version, maskId, "644320", runningId), DynamicText(maskRom, bonding),
                          vendor);
    }
    // The chip tag of the image at 0x01D0: `text` followed by zeros.
    void ChipTag(const std::string& text, std::optional<uint16_t> bankValue = std::nullopt) {
        // The reply holds only the text's bytes. The engine's tag read asks for 64 bytes, as the
        // bank test checks.
        std::vector<uint8_t> tag(text.begin(), text.end());
        // With no bankValue the reply matches a tag read at any wValue, so it answers whichever
        // bank the engine picks. A value ties it to one bank.
        script.Reply(In(kRead, bankValue, 0x01D0), tag);
    }

    // Scripted replies, one-time or lasting failures, and short replies for USB requests; they
    // reach the driver only through Install.
    HubScript script;
};

// ---- Hubs in mask-ROM code ----

struct MaskRomCase {
    uint16_t bcdDevice;
    char bonding;
    char version;
    // Expected chip kind, checked both as HubInitial's return and as the stored ChipKind.
    int kind;
};

class MaskRomKindTest : public ChipIdentifyTest, public ::testing::WithParamInterface<MaskRomCase> {};

// Named by what the hub reports: its bcdDevice, bonding digit and version digit.
std::string MaskRomCaseName(const ::testing::TestParamInfo<MaskRomCase>& info) {
    // The longest name is "Bcd" + 4 hex digits + "_Bonding" + 1 char + "_Version" + 1 char, which
    // is 25 characters plus the terminator. The bonding and version chars used here are digits, so
    // gtest accepts the names.
    char name[48];
    std::snprintf(name, sizeof name, "Bcd%04X_Bonding%c_Version%c", static_cast<unsigned>(info.param.bcdDevice),
                  info.param.bonding, info.param.version);
    return name;
}

TEST_P(MaskRomKindTest, KindFollowsBcdDeviceAndBonding) {
    // Checks that the returned kind, the stored kind and the mask-ROM flag agree for one hub.
    const MaskRomCase c = GetParam();
    EXPECT_EQ(Identify(c.bcdDevice, {Tool(true, c.bonding, c.version)}), c.kind);
    EXPECT_EQ(engine->ChipKind(0), c.kind);
    EXPECT_TRUE(engine->IsHubMaskRom(0));
}

// Expected kinds by bcdDevice: 0x04xx gives 2. 0x0500–0x0512 gives 7 or 9 depending on bonding
// bits and version. 0x0520–0x05FF gives 14 or 15. 0x0600–0x064F gives 11. 0x0650–0x06FF gives 12,
// and so does 0x0164. 0x07xx gives 13, 0x08xx gives 16, and 0x0900 gives 0. Bonding digits are
// read as hex values: '8' has bit 3 set and '2' does not.
INSTANTIATE_TEST_SUITE_P(ChipKinds, MaskRomKindTest,
                         ::testing::Values(MaskRomCase{0x0400, '0', '3', 2}, MaskRomCase{0x04FF, '2', '3', 2},
                                           MaskRomCase{0x0512, '0', '2', 7},  // no bonding digit
                                           MaskRomCase{0x0512, '2', '2', 9},  // bit 3 of 2 clear
                                           MaskRomCase{0x0512, '8', '2', 7},  // bit 3 set
                                           MaskRomCase{0x0500, '4', '1', 7},  // version up to '1': bit 2
                                           MaskRomCase{0x0500, '8', '1', 9},  // bit 2 clear
                                           MaskRomCase{0x0520, '8', '3', 14}, MaskRomCase{0x05FF, '2', '3', 15},
                                           MaskRomCase{0x0600, '0', '3', 11}, MaskRomCase{0x064F, '0', '3', 11},
                                           MaskRomCase{0x0164, '0', '3', 12}, MaskRomCase{0x0650, '0', '3', 12},
                                           MaskRomCase{0x06FF, '0', '3', 12}, MaskRomCase{0x0700, '0', '3', 13},
                                           MaskRomCase{0x0800, '0', '3', 16}, MaskRomCase{0x0801, '0', '3', 16},
                                           MaskRomCase{0x0900, '0', '3', 0}),
                         MaskRomCaseName);

TEST_F(ChipIdentifyTest, WithoutAToolStringTheBcdDeviceTableTellsMaskRomCode) {
    // No record matches the hub's instance ID, so bcdDevice 0x0601 alone gives kind 11 and marks
    // the hub as running mask-ROM code.
    EXPECT_EQ(Identify(0x0601, {}), 11);
    EXPECT_TRUE(engine->IsHubMaskRom(0));
}

TEST_F(ChipIdentifyTest, MaskRomIdentificationLogsTheStateAndTheKindName) {
    CaptureLog();
    // Hub index 0 is logged as "hub 1". The bond option is logged as the bonding character's code
    // in hex: '2' is 0x32, hence "32".
    EXPECT_EQ(Identify(0x0512, {Tool(true, '2', '2')}), 9);
    EXPECT_NE(LogText().find("hub 1 is running mask rom code\n"), std::string::npos);
    EXPECT_NE(LogText().find("hub 1 is CHIP_ID_KV5826_TYPE_C\n"), std::string::npos);
    EXPECT_NE(LogText().find("Bond Option is 32\n"), std::string::npos);
}

TEST_F(ChipIdentifyTest, MultiTokenModeNeedsAnEligibleKindAVersionOf3AndTheSetting) {
    // Each Identify call rebuilds and re-identifies hub 0, and the mode is reset each time: 1
    // after the first call, 0 after the second. Only kind 11 with version '3' turns it on; version
    // '2', kind 7 and kind 13 leave it at 0.
    EXPECT_EQ(Identify(0x0600, {Tool(true, '0', '3')}), 11);
    EXPECT_EQ(engine->MultiTokenMode(0), 1);
    EXPECT_EQ(Identify(0x0600, {Tool(true, '0', '2')}), 11);
    EXPECT_EQ(engine->MultiTokenMode(0), 0);
    EXPECT_EQ(Identify(0x0512, {Tool(true, '0', '3')}), 7);  // kind 7 without a bonding digit
    EXPECT_EQ(engine->MultiTokenMode(0), 0);
    EXPECT_EQ(Identify(0x0700, {Tool(true, '0', '3')}), 13);
    EXPECT_EQ(engine->MultiTokenMode(0), 0);
}

TEST_F(ChipIdentifyTest, AFlashPartThatCannotBeIdentifiedLeavesTheKindUnknown) {
    // A 3-byte flash ID reply replaces the constructor's reply. The part can't be identified, so
    // HubInitial returns CHIP_ID_UNKNOWN and sets LastError.
    script.Reply(In(kRead, kFlashIdValue), {0x12, 0x34, 0x56});
    CaptureLog();
    EXPECT_EQ(Identify(0x0600, {Tool(true, '0')}), CHIP_ID_UNKNOWN);
    EXPECT_EQ(engine->LastError(), "Determine hub part number failed!");
    EXPECT_NE(LogText().find("hub 1 is CHIP_ID_UNKNOWN\n"), std::string::npos);
}

// ---- Hubs running firmware ----

struct RunningCase {
    std::string runningId;
    char bonding;
    char version;
    int kind;
};

class RunningKindTest : public ChipIdentifyTest, public ::testing::WithParamInterface<RunningCase> {};

// Named by the running part code and the bonding digit.
std::string RunningCaseName(const ::testing::TestParamInfo<RunningCase>& info) {
    // Running IDs are digits and the bonding is one digit, so the joined name holds only
    // characters gtest allows.
    return "Part" + info.param.runningId + "_Bonding" + info.param.bonding;
}

TEST_P(RunningKindTest, KindFollowsTheRunningPartCode) {
    const RunningCase c = GetParam();
    // bcdDevice is 0x3100 in every case, so the kind comes from the running ID. A known ID means
    // no read of the chip tag at 0x01D0 from any bank.
    EXPECT_EQ(Identify(0x3100, {Tool(false, c.bonding, c.version, c.runningId)}), c.kind);
    EXPECT_FALSE(engine->IsHubMaskRom(0));
    EXPECT_FALSE(HasSetup(driver, In(kRead, std::nullopt, 0x01D0))) << "no chip tag read when the code is known";
}

// 5801 and 5813 give 2; 5826 gives 7. 5839 gives 9 or 7 by bonding, as 0x0512 does in mask-ROM
// code. 5869 and 6869102 give 11; 5906 gives 13. 5917 gives 14 with bonding '8' and 15 with '2';
// 5924 gives 16.
INSTANTIATE_TEST_SUITE_P(ChipKinds, RunningKindTest,
                         ::testing::Values(RunningCase{"5801001", '0', '3', 2}, RunningCase{"5813001", '0', '3', 2},
                                           RunningCase{"5826001", '0', '3', 7}, RunningCase{"5839001", '2', '3', 9},
                                           RunningCase{"5839001", '8', '3', 7}, RunningCase{"5869001", '0', '3', 11},
                                           RunningCase{"6869102", '0', '3', 11}, RunningCase{"5906001", '0', '3', 13},
                                           RunningCase{"5917001", '8', '3', 14}, RunningCase{"5917001", '2', '3', 15},
                                           RunningCase{"5924001", '0', '3', 16}),
                         RunningCaseName);

TEST_F(ChipIdentifyTest, Kind13IsNotLoggedByName) {
    CaptureLog();
    // Kind 13 is logged as running external code, and no "hub 1 is CHIP..." name line follows,
    // unlike the mask-ROM log of kind 9.
    EXPECT_EQ(Identify(0x3100, {Tool(false, '0', '3', "5906001")}), 13);
    EXPECT_NE(LogText().find("hub 1 is running external code\n"), std::string::npos);
    EXPECT_EQ(LogText().find("hub 1 is CHIP"), std::string::npos);
}

struct TagCase {
    std::string tag;
    int kind;
};

class ChipTagKindTest : public ChipIdentifyTest, public ::testing::WithParamInterface<TagCase> {};

TEST_P(ChipTagKindTest, AnUnknownRunningCodeIsResolvedByTheImagesChipTag) {
    const TagCase c = GetParam();
    ChipTag(c.tag);
    // Running ID "9999999" matches no known part, so the engine reads the chip tag and takes the
    // kind from the part code it finds there.
    EXPECT_EQ(Identify(0x3100, {Tool(false, '0', '3', "9999999")}), c.kind);
}

// The code may sit after other bytes ("xxKVI5813"), and a "QRB" prefix resolves like "KVI" (both
// 5869 and 6869 give 11). A tag with no known code leaves the kind unknown. All cases use bonding
// '0', and each tag doubles as its test name, so it must stay letters and digits.
INSTANTIATE_TEST_SUITE_P(ChipKinds, ChipTagKindTest,
                         ::testing::Values(TagCase{"KVI5801", 2}, TagCase{"xxKVI5813", 2}, TagCase{"KVI5826", 7},
                                           TagCase{"KVI5839", 7}, TagCase{"KVI5917", 15}, TagCase{"KVI5869", 11},
                                           TagCase{"KVI6869", 11}, TagCase{"QRB5869", 11},
                                           TagCase{"NONE", CHIP_ID_UNKNOWN}),
                         [](const ::testing::TestParamInfo<TagCase>& info) { return info.param.tag; });

TEST_F(ChipIdentifyTest, TheChipTagIsReadAfterAProbeFromTheBankTheBondingDigitNames) {
    ChipTag("KVI5826");
    // Bonding 'O' (24) has bit 4 set: bank 1; and bit 3: kind 7.
    EXPECT_EQ(Identify(0x3100, {Tool(false, 'O', '3', "9999999", "5826001")}), 7);
    // Setups come in sending order: the 1-byte probe at wValue 0, wIndex 0 comes just before the
    // 64-byte tag read.
    const std::vector<UsbSetup> sent = SentSetups(driver);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], (UsbSetup{0xC0, kRead, 0x0000, 0x0000, 1}));
    EXPECT_EQ(sent.back(), (UsbSetup{0xC0, kRead, 0x1000, 0x01D0, 64}));
}

TEST_F(ChipIdentifyTest, ListedPartsReadTheirChipTagFromBank0Always) {
    ChipTag("QRB5869");
    // With bonding 'G' and mask ID 5869102, the tag read still goes to bank 0, that is wValue 0.
    EXPECT_EQ(Identify(0x3100, {Tool(false, 'G', '3', "9999999", "5869102")}), 11);
    EXPECT_EQ(SentSetups(driver).back(), (UsbSetup{0xC0, kRead, 0x0000, 0x01D0, 64}));
}

TEST_F(ChipIdentifyTest, TheChipTagIsSearchedOnlyWithinIts64Bytes) {
    // 64 bytes without a zero; the code is cut by the end of the field.
    std::string tag(60, 'X');
    tag += "KVI5";
    ChipTag(tag);
    EXPECT_EQ(Identify(0x3100, {Tool(false, '0', '3', "9999999")}), CHIP_ID_UNKNOWN);
}

TEST_F(ChipIdentifyTest, TheKvi5917TagSetsTheMultiTokenModeWithItsSizes) {
    ChipTag("KVI5917");
    // Built by hand instead of through Identify, because the image size must be set on the opened
    // engine before HubInitial.
    driver.hubs = {MakeHub(0x11, 1, 0x0210, "{C1}", kInstance, 0xF1A8, 0x0625, 0x3100)};
    script.Install(driver);
    EngineProbe& e = Opened();
    e.SetToolStringQuery(QueryOf({Tool(false, '0', '2', "9999999")}));
    e.SetImageSize(0x8000);
    // Kind 15 from the tag turns the mode on even with version '2', where kind 11 with version '2'
    // leaves it off. The image size of 0x8000 becomes both the write and the read size.
    EXPECT_EQ(e.HubInitial(0), 15);
    EXPECT_EQ(e.MultiTokenMode(0), 1);
    EXPECT_EQ(e.HubFlash(0).multiTokenWriteSize, 0x8000);
    EXPECT_EQ(e.HubFlash(0).multiTokenReadSize, 0x8000);
}

TEST_F(ChipIdentifyTest, AChipTagReadThatFailsOnceIsRepeatedAfter20Ms) {
    ChipTag("KVI5801");
    // The count of 1 fails only the first tag read; the repeat gets the KVI5801 reply and gives
    // kind 2. Reads are counted by wIndex 0x01D0.
    script.Fail(In(kRead, std::nullopt, 0x01D0), 1);
    EXPECT_EQ(Identify(0x3100, {Tool(false, '0', '3', "9999999")}), 2);
    int tagReads = 0;
    for (const UsbSetup& s : SentSetups(driver)) tagReads += s.wIndex == 0x01D0 ? 1 : 0;
    EXPECT_EQ(tagReads, 2);
}

TEST_F(ChipIdentifyTest, AChipTagReadThatFailsTwiceFailsTheIdentification) {
    // With no count, every tag read fails, so the repeat fails too. The log names the tag address
    // 0x1D0.
    script.Fail(In(kRead, std::nullopt, 0x01D0));
    CaptureLog();
    EXPECT_EQ(Identify(0x3100, {Tool(false, '0', '3', "9999999")}), CHIP_ID_UNKNOWN);
    EXPECT_EQ(engine->LastError(), "Determine hub part number failed!");
    EXPECT_NE(LogText().find("422 Error:Read data failed! address 0x1d0 01d0\n"), std::string::npos);
}

TEST_F(ChipIdentifyTest, AShortChipTagReplyIsAFailedRead) {
    ChipTag("KVI5801");
    // A 10-byte reply to the 64-byte read counts as failed, even though the 7-byte tag would fit
    // within it.
    script.Short(In(kRead, std::nullopt, 0x01D0), 10);
    EXPECT_EQ(Identify(0x3100, {Tool(false, '0', '3', "9999999")}), CHIP_ID_UNKNOWN);
}

TEST_F(ChipIdentifyTest, TheRunningIdIsLoggedAndSearchedWithinItsField) {
    CaptureLog();
    EXPECT_EQ(Identify(0x3100, {Tool(false, '0', '3', "5917001")}), 15);
    EXPECT_NE(LogText().find("kvStr.StaticStr.RunningHubID = 5917001\n"), std::string::npos);
}

TEST_F(ChipIdentifyTest, VendorByte2Of1SwitchesOnTheUpdateIoWhenTheHubReads1) {
    script.Reply(In(0x90, 0, 0), {1});
    // Vendor text "xx1" with version '3': request 0x90 is read at wValue 0, wIndex 0. The hub's 1
    // leads to request 0x90 being sent out with wValue 1.
    EXPECT_EQ(Identify(0x3100, {Tool(false, '0', '3', "5801001", "5801001", "xx1")}), 2);
    EXPECT_TRUE(HasSetup(driver, Out(0x90, 1, 0)));
}

TEST_F(ChipIdentifyTest, VendorByte2Of1LeavesTheUpdateIoWhenTheHubReads0) {
    // No reply is scripted for request 0x90, so the hub reads 0: the read is sent but nothing is
    // written.
    EXPECT_EQ(Identify(0x3100, {Tool(false, '0', '3', "5801001", "5801001", "xx1")}), 2);
    EXPECT_TRUE(HasSetup(driver, In(0x90, 0, 0)));
    EXPECT_FALSE(HasSetup(driver, Out(0x90, 1, 0)));
}

TEST_F(ChipIdentifyTest, TheVendorStringCountsOnlyAboveVersion2) {
    script.Reply(In(0x90, 0, 0), {1});
    // With version '2', no request 0x90 is sent at all, whatever the vendor text says.
    EXPECT_EQ(Identify(0x3100, {Tool(false, '0', '2', "5801001", "5801001", "xx1")}), 2);
    EXPECT_FALSE(HasSetup(driver, In(0x90)));
}

// ---- Identification steps around the kind ----

TEST_F(ChipIdentifyTest, AnEepromImageEndsARunningHubsIdentificationAfterItsTwoReads) {
    // The setting turns on the check for an EEPROM image on running hubs.
    m_scratch.Write("KVHub.ini", "[KVHub]\nSupportEepXRom=yes\n");
    // A 1 from the 1-byte read at wValue 4, wIndex 0 marks an EEPROM image. The engine then reads
    // at 0x0100/0x00FC and 0x0200/0x001C, skips flash identification, returns unknown and sleeps
    // at least 300 ms on the fake clock.
    script.Reply(In(kRead, 4, 0), {1});
    EXPECT_EQ(Identify(0x3100, {Tool(false, '0', '3', "5801001")}), CHIP_ID_UNKNOWN);
    EXPECT_TRUE(HasSetup(driver, In(kRead, 0x0100, 0x00FC)));
    EXPECT_TRUE(HasSetup(driver, In(kRead, 0x0200, 0x001C)));
    EXPECT_FALSE(HasSetup(driver, In(kRead, kFlashIdValue))) << "no flash identification";
    EXPECT_GE(clock.SleptMs(), 300u);
}

TEST_F(ChipIdentifyTest, WithoutAnEepromImageTheRunningHubIsIdentifiedAsUsual) {
    m_scratch.Write("KVHub.ini", "[KVHub]\nSupportEepXRom=yes\n");
    // The same probe at wValue 4 is still the first setup sent. The unscripted read does not mark
    // an image, so identification goes on to kind 2.
    EXPECT_EQ(Identify(0x3100, {Tool(false, '0', '3', "5801001")}), 2);
    EXPECT_EQ(SentSetups(driver).front(), (UsbSetup{0xC0, kRead, 4, 0, 1}));
}

TEST_F(ChipIdentifyTest, AUsb2HubWithBcdDevice0610GetsItsDp1RegistersFixed) {
    // Reads of request 0x72 at wValue 4 from 0x0A96 and 0x0AA6 return these values, which are then
    // expected back in the writes.
    script.Reply(In(0x72, 4, 0x0A96), {0x5A});
    script.Reply(In(0x72, 4, 0x0AA6), {0xA5});
    // The first 0x73 write puts 0 at 0x0A8E. The writes then go to 0x0A96, 0x0A9E and 0x0AA6, each
    // sending back the value read from that address; the kind is still 11.
    EXPECT_EQ(Identify(0x0610, {}), 11);
    std::vector<std::pair<UsbSetup, std::vector<uint8_t>>> writes;
    for (const auto& r : driver.UsbRequests()) {
        const UsbSetup s = ::kvflt::ReadSetup(r.data());
        // ReadSetup decodes the setup packet from the raw request; SentData gives its payload.
        if (s.bRequest == 0x73) writes.push_back({s, SentData(r)});
    }
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].first, (UsbSetup{0x40, 0x73, 1, 0x0A8E, 1}));
    EXPECT_EQ(writes[0].second, std::vector<uint8_t>{0x00});
    EXPECT_EQ(writes[1].first.wIndex, 0x0A96);
    EXPECT_EQ(writes[1].second, std::vector<uint8_t>{0x5A});
    EXPECT_EQ(writes[2].first.wIndex, 0x0A9E);
    EXPECT_EQ(writes[3].first.wIndex, 0x0AA6);
    EXPECT_EQ(writes[3].second, std::vector<uint8_t>{0xA5});
}

TEST_F(ChipIdentifyTest, TheDp1FixUpStopsAtTheFirstFailureAndTheIdentificationGoesOn) {
    // Only the 0x0A8E write precedes the failing read. No later address is read, and HubInitial
    // still returns 11.
    script.Fail(In(0x72, 4, 0x0A96));
    EXPECT_EQ(Identify(0x0610, {}), 11);
    EXPECT_TRUE(HasSetup(driver, Out(0x73, 1, 0x0A8E)));
    EXPECT_FALSE(HasSetup(driver, In(0x72, 4, 0x0A9E)));
}

TEST_F(ChipIdentifyTest, AUsb3HubWithBcdDevice0610IsNotFixedUp) {
    // UUUIsp is set so the USB 3 side is taken into the hub list; without pairing only USB 2 sides
    // are taken.
    m_scratch.Write("KVHub.ini", "[KVHub]\nUUUIsp=yes\n");
    EXPECT_EQ(Identify(0x0610, {}, 0x0310), 11);
    EXPECT_FALSE(HasSetup(driver, In(0x72)));
}

TEST_F(ChipIdentifyTest, EachHubIsSelectedAndIdentifiedByItsOwnStrings) {
    driver.hubs = {MakeHub(0x11, 1, 0x0210, "{C1}", "6&ONE&0&1", 0xF1A8, 0x0625, 0x3100),
                   MakeHub(0x12, 1, 0x0210, "{C2}", "6&TWO&0&2", 0xF1A8, 0x0625, 0x0520)};
    script.Install(driver);
    EngineProbe& e = Opened();
    // The records are listed in reverse hub order, so each hub must be matched to its record by
    // instance ID, not by position.
    e.SetToolStringQuery(QueryOf({
        ToolRecord("6&TWO&0&2", StaticText('3', "5917001", "644320", "0000000"), DynamicText(true, '8')),
        ToolRecord("6&ONE&0&1", StaticText('3', "5869001", "644320", "5869001"), DynamicText(false, '0')),
    }));
    EXPECT_EQ(e.HubInitial(1), 14);
    // Bytes 4–7 of every request, little-endian, hold the handle of the selected hub: 0x12 for hub
    // 1.
    for (const auto& request : driver.UsbRequests()) EXPECT_EQ(::kvflt::LoadLe32(request.data() + 4), 0x12u);
    // Hub 0 is running firmware with running ID 5869001, giving 11. Hub 1 is in mask-ROM code with
    // bcdDevice 0x0520 and bonding '8', giving 14. Each result stays stored under its own index.
    EXPECT_EQ(e.HubInitial(0), 11);
    EXPECT_EQ(e.ChipKind(0), 11);
    EXPECT_EQ(e.ChipKind(1), 14);
    EXPECT_TRUE(e.IsHubMaskRom(1));
    EXPECT_FALSE(e.IsHubMaskRom(0));
}

TEST_F(ChipIdentifyTest, AHubIndexOutsideTheListIsUnknown) {
    driver.hubs = {MakeHub(0x11, 1, 0x0210, "{C1}", kInstance)};
    script.Install(driver);
    // Index 3 is past the single hub: the engine fails before sending any USB request.
    EXPECT_EQ(Opened().HubInitial(3), CHIP_ID_UNKNOWN);
    EXPECT_EQ(engine->LastError(), "Set index ERROR! unknown chip type.");
    EXPECT_TRUE(driver.UsbRequests().empty());
}

TEST_F(ChipIdentifyTest, InOpenPerCommandModeTheDriverIsOpenedAndClosedAgain) {
    driver.hubs = {MakeHub(0x11, 1, 0x0210, "{C1}", kInstance, 0xF1A8, 0x0625, 0x0600)};
    script.Install(driver);
    EngineProbe& e = Opened();
    e.SetToolStringQuery(QueryOf({Tool(true, '0')}));
    // In this mode HubInitial opens the driver itself and closes it again before returning.
    e.SetOpenPerCommand(true);
    EXPECT_EQ(e.HubInitial(0), 11);
    EXPECT_FALSE(e.IsDriverOpen());
}

// ---- Bonding class ----

TEST(BondingClassTest, ClassFollowsTheBondingDigitAndTheVersion) {
    struct Case {
        char bonding, version;
        int expected;
    };
    // The class depends on the version: bonding '2' gives 2 under version '1' but 4 under '3'. '0'
    // and '?' give 0; '4' and 'A' give 2; '1' and '3' give 4 in the versions shown.
    const Case cases[] = {{'0', '3', 0}, {'1', '1', 4}, {'2', '1', 2}, {'2', '3', 4},
                          {'4', '3', 2}, {'3', '3', 4}, {'A', '1', 2}, {'?', '3', 0}};
    for (const Case& c : cases) {
        KvToolString tool;
        tool.Version = c.version;
        // Only the version and the first bonding byte are set; the rest of the tool string keeps
        // its defaults.
        tool.DynamicStr[KvToolString::kBonding1Offset] = static_cast<uint8_t>(c.bonding);
        // Streaming the bonding and version into the message names the failing case.
        EXPECT_EQ(CISP::GetBondingClass(tool), c.expected) << c.bonding << c.version;
    }
}

// ---- Switching into mask-ROM code ----

TEST_F(ChipIdentifyTest, ARunningHubIsSentIntoMaskRomCode) {
    driver.hubs = {MakeHub(0x11, 1, 0x0210, "{C1}", kInstance, 0xF1A8, 0x0625, 0x3100)};
    script.Install(driver);
    Opened().SetToolStringQuery(QueryOf({Tool(false, '0')}));
    // A running hub gets two requests: a 0x73 write of 1 at wValue 4, wIndex 0x06FF, then request
    // 0x81 with wValue 2 and no data. Success returns 0.
    EXPECT_EQ(engine->SwitchHubToMaskCode(0), 0);
    const auto requests = driver.UsbRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(::kvflt::ReadSetup(requests[0].data()), (UsbSetup{0x40, 0x73, 4, 0x06FF, 1}));
    EXPECT_EQ(SentData(requests[0]), std::vector<uint8_t>{1});
    EXPECT_EQ(::kvflt::ReadSetup(requests[1].data()), (UsbSetup{0x40, 0x81, 2, 0, 0}));
}

TEST_F(ChipIdentifyTest, AHubInMaskRomCodeIsNotSwitched) {
    driver.hubs = {MakeHub(0x11, 1, 0x0210, "{C1}", kInstance, 0xF1A8, 0x0625, 0x3100)};
    script.Install(driver);
    Opened().SetToolStringQuery(QueryOf({Tool(true, '0')}));
    // A hub already in mask-ROM code returns 1 and gets no request.
    EXPECT_EQ(engine->SwitchHubToMaskCode(0), 1);
    EXPECT_TRUE(driver.UsbRequests().empty());
}

TEST_F(ChipIdentifyTest, WithoutAToolStringTheMaskRomTableDecidesTheSwitch) {
    driver.hubs = {MakeHub(0x11, 1, 0x0210, "{C1}", kInstance, 0xF1A8, 0x0625, 0x0400)};
    script.Install(driver);
    Opened().SetToolStringQuery(QueryOf({}));
    // With no record for the hub, bcdDevice 0x0400 falls in the mask-ROM table, so the switch
    // returns 1 as if already in mask-ROM code.
    EXPECT_EQ(engine->SwitchHubToMaskCode(0), 1);
}

TEST_F(ChipIdentifyTest, AFailedRegisterWriteFailsTheSwitchWithoutTheModeRequest) {
    driver.hubs = {MakeHub(0x11, 1, 0x0210, "{C1}", kInstance, 0xF1A8, 0x0625, 0x3100)};
    // Every 0x73 write fails. The switch returns 255 before sending request 0x81.
    script.Fail(Out(0x73));
    script.Install(driver);
    Opened().SetToolStringQuery(QueryOf({Tool(false, '0')}));
    EXPECT_EQ(engine->SwitchHubToMaskCode(0), 255);
    EXPECT_FALSE(HasSetup(driver, Out(0x81)));
}

TEST_F(ChipIdentifyTest, ASwitchOfAHubOutsideTheListFails) {
    driver.hubs = {MakeHub(0x11, 1, 0x0210, "{C1}", kInstance)};
    script.Install(driver);
    // Index 1 with one hub in the list returns 255.
    EXPECT_EQ(Opened().SwitchHubToMaskCode(1), 255);
}

}  // namespace
}  // namespace engine_test
