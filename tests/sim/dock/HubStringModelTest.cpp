/*
 * Checks the text that HubStringModel builds from HubStringFacts. That text is a fixed-width
 * static string, a dynamic string whose tail layout depends on the model fact, a vendor string of
 * one flag character per position, and the set of string indexes Text answers at all. Each
 * expectation builds a fresh model from the current facts, so a test changes facts step by step
 * and any fact it never sets keeps its default.
 */
#include "sim/dock/HubStringModel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sim::HubStringFacts;
using sim::HubStringModel;

// Each static field has a fixed width. Here codeSuffix "7" becomes "700" and the five-character
// model "6443x" is cut to four, "6443"; the other facts appear as given, in declaration order.
TEST(HubStringModelTest, LaysOutTheStaticStringInFixedFields) {
    HubStringFacts facts;
    facts.staticVersion = '4';
    facts.chipCode = "5813";
    facts.codeSuffix = "7";          // padded
    facts.model = "6443x";           // cut
    facts.revision = "50";
    facts.runningHubId = "5813001";
    facts.staticTail = "TAIL";
    EXPECT_EQ(HubStringModel(facts).StaticText(), std::string("4") + "5813" + "700" + "6443" + "50" + "5813001" + "TAIL");
    // Indexes 0x81 and 0x84 must give identical text.
    EXPECT_EQ(*HubStringModel(facts).Text(0x81, false), *HubStringModel(facts).Text(0x84, false));
}

TEST(HubStringModelTest, TheDynamicStringCarriesMaskRomStateAndModelVersions) {
    HubStringFacts facts;
    facts.firmwareDigits = "12345678";
    facts.bonding = 'C';
    // The first character reflects the flag passed to DynamicText ('0' or 'M'), followed by the
    // eight firmware digits and, for the default model, the bonding character.
    EXPECT_EQ(HubStringModel(facts).DynamicText(false), "012345678C");
    EXPECT_EQ(HubStringModel(facts).DynamicText(true), "M12345678C");

    facts.model = "6807";
    facts.pdVersion = 0xA;
    facts.simVersion = 3;
    // With model "6807" the bonding character gives way to pdVersion as one hex digit ('A') and
    // simVersion as two decimal digits ("03").
    EXPECT_EQ(HubStringModel(facts).DynamicText(false), "012345678A03");

    facts.model = "6445";
    facts.pdVersion = 0x0312;
    facts.devVersion.reset();
    // For model "6445" the tail is binary: 1 + 8 digits reach offset 9, then three characters
    // "C01", then pdVersion 0x0312 as two raw bytes low first, then '0' and two zero bytes once
    // devVersion is reset, for 9 + 3 + 2 + 3 = 17.
    const std::string dynamic = HubStringModel(facts).DynamicText(false);
    ASSERT_EQ(dynamic.size(), 17u);
    EXPECT_EQ(dynamic.substr(9, 3), "C01");
    EXPECT_EQ(dynamic[12], '\x12');
    EXPECT_EQ(dynamic[13], '\x03');
    EXPECT_EQ(dynamic.substr(14), std::string("0\0\0", 3));
}

TEST(HubStringModelTest, TheVendorStringNamesTheFurtherChips) {
    HubStringFacts facts;
    // The defaults give 15 flag characters with only position 0 set.
    EXPECT_EQ(HubStringModel(facts).VendorText(), "100000000000000");
    facts.kvPd = true;
    facts.realtekScaler = true;
    facts.tiPd = true;
    facts.mcu = true;
    // The four flags turn on positions 4, 6, 12 and 14 (counting from 0); each is cleared again
    // below so the next expectation sees one flag at a time.
    EXPECT_EQ(HubStringModel(facts).VendorText(), "100010100000101") << "the maker's controller at 12";
    facts.kvPd = false;
    facts.realtekScaler = false;
    facts.tiPd = false;
    facts.mcu = false;
    facts.mstarScaler = true;
    // mstarScaler alone turns on position 3.
    EXPECT_EQ(HubStringModel(facts).VendorText(), "100100000000000");
    facts.firmwareUpdateIo = true;
    EXPECT_EQ(HubStringModel(facts).VendorText(), "101100000000000") << "the firmware-update I/O step at 2";
    facts.firmwareUpdateIo = false;
    facts.vendorTail = "TAIL";
    // vendorTail is appended after the 15 flag characters.
    EXPECT_EQ(HubStringModel(facts).VendorText(), "100100000000000TAIL");
}

TEST(HubStringModelTest, AnswersOnlyTheIndexesTheHubHas) {
    HubStringFacts facts;
    facts.firmware = "FW 2.0";
    // Index 0x80 answers fixed product text, and 0x83 answers the firmware fact verbatim.
    EXPECT_EQ(HubStringModel(facts).Text(0x80, false), "KV 3.1 Hub");
    EXPECT_EQ(HubStringModel(facts).Text(0x83, false), "FW 2.0");
    EXPECT_FALSE(HubStringModel(facts).Text(0x87, false).has_value());
    EXPECT_FALSE(HubStringModel(facts).Text(0x88, false).has_value());
    // hasStaticString removes only index 0x81; 0x82 is still answered.
    facts.hasStaticString = false;
    EXPECT_FALSE(HubStringModel(facts).Text(0x81, false).has_value());
    EXPECT_TRUE(HubStringModel(facts).Text(0x82, false).has_value());
    // With an empty identity the model answers no index from 0x80 to 0x86.
    facts.identity.clear();  // a foreign hub
    for (int index = 0x80; index <= 0x86; ++index)
        EXPECT_FALSE(HubStringModel(facts).Text(static_cast<uint8_t>(index), false).has_value()) << index;
}

}  // namespace
