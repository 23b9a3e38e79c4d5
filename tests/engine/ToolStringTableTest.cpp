// The engine's tool-string table: which hubs get one, how the vendor strings fill its fields, and
// how a hub's entry is found again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "HubScript.h"

namespace engine_test {
namespace {

// The fixture uses EngineTest's fake driver. Each test installs a tool-string query and then calls
// RetrieveHubInfo, which builds the table from the records that query returns.
class ToolStringTableTest : public EngineTest {
protected:
    // Two hubs on their USB 2 sides.
    EngineProbe& TwoHubs() {
        // Both hubs get instance ids that the ToolRecord entries below repeat. The entries are
        // later looked up by hub index: 0 for AAA and 1 for BBB.
        driver.hubs = {MakeHub(0x11, 1, 0x0210, "{C1}", "6&AAA&0&1"), MakeHub(0x12, 1, 0x0210, "{C2}", "6&BBB&0&2")};
        return Opened();
    }
    // Copies a fixed-size char field up to its first zero, or up to its full size if it has no
    // zero. A field filled to the brim without a terminator is therefore still read within bounds.
    static std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
    // Counts calls to the custom query lambda in the mask-code test, so that test can prove the
    // query was never made.
    int queries = 0;
};

TEST_F(ToolStringTableTest, HubsWithTheMakersStringsAreTakenInOrder) {
    EngineProbe& e = TwoHubs();
    // Only the first and last of these five records pass. The table therefore gets two entries, in
    // the order the passing records appear.
    e.SetToolStringQuery(QueryOf({
        ToolRecord("6&AAA&0&1", StaticText('3', "5826001", "644320", "5917001"), DynamicText(false, '2')),
        ToolRecord("6&XXX&0&3", "3USB hub", DynamicText(false, '0')),                   // "USB" in the static string
        ToolRecord("6&YYY&0&4", StaticText('3', "5826001", "644320", "0"), "USB 3.0"),  // "USB" in the dynamic string
        ToolRecord("6&ZZZ&0&5", "", DynamicText(false, '0')),                           // no static string
        ToolRecord("6&BBB&0&2", StaticText('2', "5801001", "643100", "5801001"), DynamicText(true, '0')),
    }));
    // The return value is the number of entries written to the table.
    EXPECT_EQ(e.RetrieveHubInfo(), 2);
    EXPECT_NE(std::string(e.ToolStringEntry(0).InstanceID).find("6&AAA&0&1"), std::string::npos);
    EXPECT_NE(std::string(e.ToolStringEntry(1).InstanceID).find("6&BBB&0&2"), std::string::npos);
    // The slot after the last entry stays zeroed, so its InstanceID is empty.
    EXPECT_EQ(e.ToolStringEntry(2).InstanceID[0], '\0');
}

TEST_F(ToolStringTableTest, TheStringsFillTheFieldsOfTheEntry) {
    EngineProbe& e = TwoHubs();
    // The static string is cut at fixed widths: version '3', then MaskID "5826001" (7), MaskType
    // "644320" (6), RunningHubID "5917001" (7), Field5 "123456" (6) and Field6 "78AB" (4). The
    // trailing "CD" is not used.
    kvi::HubToolStringRecord r =
        ToolRecord("6&AAA&0&1", "35826001644320591700112345678ABCD", DynamicText(false, '2'), "AB1CDEFGHIJKLMNOP");
    // Sixty-four 'F's with no terminator; the entry's FirmwareStr keeps only 30 of them.
    std::memcpy(r.FirmwareString, std::string(64, 'F').data(), 64);
    e.SetToolStringQuery(QueryOf({r}));
    ASSERT_EQ(e.RetrieveHubInfo(), 1);
    const KvToolString& t = e.ToolStringEntry(0);
    EXPECT_EQ(t.Version, '3');
    EXPECT_EQ(Text(t.StaticStr.MaskID, 8), "5826001");
    EXPECT_EQ(Text(t.StaticStr.MaskType, 7), "644320");
    EXPECT_EQ(Text(t.StaticStr.RunningHubID, 8), "5917001");
    EXPECT_EQ(Text(t.StaticStr.Field5, 7), "123456");
    EXPECT_EQ(Text(t.StaticStr.Field6, 5), "78AB");
    EXPECT_EQ(t.Bonding1(), '2');
    EXPECT_EQ(t.DynamicStr[0], 'R');
    EXPECT_EQ(Text(t.FirmwareStr, sizeof t.FirmwareStr), std::string(30, 'F'));
    // VendorStr is compared at its full size. It keeps the first 14 characters of
    // "AB1CDEFGHIJKLMNOP" and carries no terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.VendorStr), sizeof t.VendorStr), "AB1CDEFGHIJKLM");
    EXPECT_NE(std::string(t.DevicePath).find("6&AAA&0&1"), std::string::npos);
}

TEST_F(ToolStringTableTest, TheVendorStringIsTakenOnlyAboveVersion2) {
    EngineProbe& e = TwoHubs();
    // The version character is '2', so the vendor string "AB1CDEF" is dropped and every VendorStr
    // byte stays zero.
    e.SetToolStringQuery(QueryOf(
        {ToolRecord("6&AAA&0&1", StaticText('2', "5826001", "644320", "0"), DynamicText(false, '0'), "AB1CDEF")}));
    ASSERT_EQ(e.RetrieveHubInfo(), 1);
    for (uint8_t b : e.ToolStringEntry(0).VendorStr) EXPECT_EQ(b, 0);
}

TEST_F(ToolStringTableTest, Part5869607IsFixedUp) {
    EngineProbe& e = TwoHubs();
    // MaskID "5869607" comes out as "5869907" and MaskType "644300" as "644320". The other fields
    // are left as given.
    e.SetToolStringQuery(
        QueryOf({ToolRecord("6&AAA&0&1", StaticText('3', "5869607", "644300", "5869001"), DynamicText(false, '0'))}));
    ASSERT_EQ(e.RetrieveHubInfo(), 1);
    EXPECT_EQ(Text(e.ToolStringEntry(0).StaticStr.MaskID, 8), "5869907");
    EXPECT_EQ(Text(e.ToolStringEntry(0).StaticStr.MaskType, 7), "644320");
}

TEST_F(ToolStringTableTest, FullFieldsWithoutTerminatorsAreReadWithinTheirSize) {
    EngineProbe& e = TwoHubs();
    kvi::HubToolStringRecord r;
    // Every field is filled with '7' and contains no zero. The copies must stop at each field's
    // size: MaskID keeps 7 characters and InstanceID keeps 259 of its 260, leaving room for a
    // terminator.
    for (char* field : {r.DriverKey, r.InstanceId, r.InterfacePath}) std::memset(field, '7', kvi::kDevicePathSize);
    for (char* field : {r.StaticString, r.DynamicString, r.FirmwareString, r.VendorString})
        std::memset(field, '7', kvi::kHubStringSize);  // no zero anywhere
    e.SetToolStringQuery(QueryOf({r}));
    ASSERT_EQ(e.RetrieveHubInfo(), 1);
    EXPECT_EQ(Text(e.ToolStringEntry(0).StaticStr.MaskID, 8), "7777777");
    EXPECT_EQ(Text(e.ToolStringEntry(0).InstanceID, 260), std::string(259, '7'));
}

TEST_F(ToolStringTableTest, InvalidCharactersAreLoggedButTheHubIsTaken) {
    EngineProbe& e = TwoHubs();
    CaptureLog();
    // The 'a' sits at index 7 of "3582600a" (counting '3' as index 0) and has the value 97. The
    // engine logs it along with the whole static string, yet still counts the hub.
    e.SetToolStringQuery(QueryOf({ToolRecord("6&AAA&0&1", "3582600a", DynamicText(false, '0'))}));
    EXPECT_EQ(e.RetrieveHubInfo(), 1);
    EXPECT_NE(LogText().find("RetrieveHubInfo:: found invalid characater, [7] = 97\n"), std::string::npos);
    EXPECT_NE(LogText().find("RetrieveHubInfo:: Static StringDescriptor: 3582600a\n"), std::string::npos);
}

TEST_F(ToolStringTableTest, NoHubsOrNoToolStringsGiveAnEmptyTable) {
    EngineProbe& e = TwoHubs();
    CaptureLog();
    // With no query installed nothing is found, so the result is 0 and the first log line is
    // written.
    EXPECT_EQ(e.RetrieveHubInfo(), 0);  // no discovery installed
    EXPECT_NE(LogText().find("RetrieveHubInfo:: Not found any KVHub!\n"), std::string::npos);
    // A static string of "USB" and an empty dynamic string leave no usable record, which produces
    // the second log line.
    e.SetToolStringQuery(QueryOf({ToolRecord("6&AAA&0&1", "USB", "")}));
    EXPECT_EQ(e.RetrieveHubInfo(), 0);
    EXPECT_NE(LogText().find("RetrieveHubInfo:: Not fonund KVHub which support tool string.\n"), std::string::npos);
}

TEST_F(ToolStringTableTest, TheTableIsRebuiltAtEveryCall) {
    EngineProbe& e = TwoHubs();
    e.SetToolStringQuery(QueryOf({ToolRecord("6&AAA&0&1", StaticText('3', "5826001", "644320", "0"), "R"),
                                  ToolRecord("6&BBB&0&2", StaticText('3', "5826001", "644320", "0"), "R")}));
    ASSERT_EQ(e.RetrieveHubInfo(), 2);
    // The second call sees only BBB. BBB moves to entry 0 and slot 1 is cleared. GetKVString takes
    // a hub index, so hub 0 (AAA) now has no entry while hub 1 still does.
    e.SetToolStringQuery(QueryOf({ToolRecord("6&BBB&0&2", StaticText('3', "5826001", "644320", "0"), "R")}));
    ASSERT_EQ(e.RetrieveHubInfo(), 1);
    EXPECT_EQ(e.ToolStringEntry(1).InstanceID[0], '\0');
    KvToolString found;
    EXPECT_FALSE(e.GetKVString(0, found));
    EXPECT_TRUE(e.GetKVString(1, found));
}

TEST_F(ToolStringTableTest, WhileAMaskCode0600HubIsKnownTheTableIsKept) {
    // The last three arguments give this hub a mask code of 0x0600. RetrieveHubInfo then reports
    // one hub and never calls the query, as queries staying 0 shows.
    driver.hubs = {MakeHub(0x11, 1, 0x0210, "{C1}", "6&AAA&0&1", 0xF1A8, 0x0610, 0x0600)};
    EngineProbe& e = Opened();
    e.SetToolStringQuery([this](kvi::ToolStringRecords) { return ++queries; });
    EXPECT_EQ(e.RetrieveHubInfo(), 1);
    EXPECT_EQ(queries, 0);
}

TEST_F(ToolStringTableTest, AHubsEntryIsFoundByVendorProductAndInstanceId) {
    EngineProbe& e = TwoHubs();
    // Both records name BBB and both enter the table. Only the second matches hub 1's vendor and
    // product, so the lookup returns MaskID "5839001".
    e.SetToolStringQuery(QueryOf({
        ToolRecord("6&BBB&0&2", StaticText('3', "5826001", "644320", "0"), "R", "", "0999"),  // another product
        ToolRecord("6&BBB&0&2", StaticText('3', "5839001", "644320", "0"), "R"),
    }));
    ASSERT_EQ(e.RetrieveHubInfo(), 2);
    KvToolString found;
    ASSERT_TRUE(e.GetKVString(1, found));
    EXPECT_EQ(Text(found.StaticStr.MaskID, 8), "5839001");
    EXPECT_FALSE(e.GetKVString(0, found));
    // Hub 0 has no record, and index 5 is beyond both hubs, so both lookups fail.
    EXPECT_FALSE(e.GetKVString(5, found));
}

TEST_F(ToolStringTableTest, TheToolStringOfAHubIsReadAfterSelectingIt) {
    EngineProbe& e = TwoHubs();
    e.SetToolStringQuery(QueryOf({ToolRecord("6&BBB&0&2", StaticText('3', "5839001", "644320", "0"), "R")}));
    ASSERT_EQ(e.RetrieveHubInfo(), 1);
    KvToolString found;
    // GetKVStringOfHub selects the hub first, which leaves it as the current hub. Index 2 has no
    // hub, so the selection fails with the message below.
    EXPECT_TRUE(e.GetKVStringOfHub(1, found));
    EXPECT_EQ(e.CurrentHubIndex(), 1);
    EXPECT_FALSE(e.GetKVStringOfHub(2, found));
    EXPECT_EQ(e.LastError(), "Set index ERROR! unknown chip type.");
}

TEST_F(ToolStringTableTest, InOpenPerCommandModeTheToolStringReadOpensAndCloses) {
    EngineProbe& e = TwoHubs();
    e.SetToolStringQuery(QueryOf({ToolRecord("6&BBB&0&2", StaticText('3', "5839001", "644320", "0"), "R")}));
    ASSERT_EQ(e.RetrieveHubInfo(), 1);
    // In open-per-command mode the read opens the driver once, as the count rises by exactly one,
    // and leaves it closed afterwards.
    e.SetOpenPerCommand(true);
    const int opens = driver.opens;
    KvToolString found;
    EXPECT_TRUE(e.GetKVStringOfHub(1, found));
    EXPECT_EQ(driver.opens, opens + 1);
    EXPECT_FALSE(e.IsDriverOpen());
}

}  // namespace
}  // namespace engine_test
