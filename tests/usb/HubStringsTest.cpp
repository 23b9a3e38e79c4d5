/*
 * Drives the hub string reader against a scripted port whose fixture answers every string index,
 * then removes or breaks single replies. The tests check which indexes are asked for at each
 * bcdUSB, when a hub counts as a dock hub, and that failed or broken reads leave fields empty
 * rather than holding an earlier hub's text. StaleRecord fills every string field with 'S', so a
 * field the reader forgets to clear shows up. The last test checks how a port-function string
 * names a card reader.
 */
#include "usb/HubStrings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "HubRecords.h"
#include "usb/FixedText.h"

namespace {

using kvi::HubStringsResult;
using usb_test::ScriptedPort;
using usb_test::StringDescriptor;

class HubStringsTest : public ::testing::Test {
protected:
    // Every index gets a reply up front, so each test only removes or replaces the one it is
    // about; the USB 2 and USB 3 indexes are both set so one fixture serves both speeds.
    HubStringsTest() {
        port.replies[kvi::kHubIdentityIndex] = StringDescriptor("KV 3.0 Hub");
        port.replies[kvi::kStaticIndexUsb2] = StringDescriptor("20000ABC643110");
        port.replies[kvi::kDynamicIndexUsb2] = StringDescriptor("M1234");
        port.replies[kvi::kFirmwareIndex] = StringDescriptor("FW0102");
        port.replies[kvi::kStaticIndexUsb3] = StringDescriptor("30000ABC646920");
        port.replies[kvi::kDynamicIndexUsb3] = StringDescriptor("X5678");
        port.replies[kvi::kVendorIndex] = StringDescriptor("01234");
    }

    // A record that still holds the texts of an earlier hub.
    static kvi::KvHubInfo StaleRecord() {
        kvi::KvHubInfo hub;
        // The 'S' fill has no terminator, so a field the reader leaves alone reads back as a run
        // of 'S' instead of empty.
        for (char* field :
             {hub.StaticString, hub.DynamicString, hub.FirmwareString, hub.VendorString})
            std::memset(field, 'S', kvi::kHubStringSize);
        return hub;
    }

    ScriptedPort port;
};

TEST_F(HubStringsTest, ReadsTheStringsOfTheHubsSpeed) {
    // The same record is read twice: bcdUSB 0x0210 asks four indexes, while 0x0300 asks five, the
    // fifth because the USB 3 static text begins with '3'.
    kvi::KvHubInfo hub = StaleRecord();
    EXPECT_EQ(kvi::ReadHubStrings(hub, 0x0210, port.Fetch()), HubStringsResult::Ok);
    EXPECT_EQ(kvi::FixedText(hub.StaticString), "20000ABC643110");
    EXPECT_EQ(kvi::FixedText(hub.DynamicString), "M1234");
    EXPECT_EQ(kvi::FixedText(hub.FirmwareString), "FW0102");
    // Static version '2': no vendor string is asked for, and none is left from before.
    EXPECT_EQ(kvi::FixedText(hub.VendorString), "");
    EXPECT_EQ(port.asked, (std::vector<uint8_t>{0x80, 0x81, 0x82, 0x83}));

    // Clearing the log keeps the second expectation about the second read only.
    port.asked.clear();
    EXPECT_EQ(kvi::ReadHubStrings(hub, 0x0300, port.Fetch()), HubStringsResult::Ok);
    EXPECT_EQ(kvi::FixedText(hub.StaticString), "30000ABC646920");
    EXPECT_EQ(kvi::FixedText(hub.DynamicString), "X5678");
    EXPECT_EQ(kvi::FixedText(hub.VendorString), "01234");
    EXPECT_EQ(port.asked, (std::vector<uint8_t>{0x80, 0x84, 0x85, 0x83, 0x86}));
}

TEST_F(HubStringsTest, OnlyTheThreeIdentityTextsMakeADockHub) {
    // The identity must match one of three texts exactly; a trailing space, lower case, another
    // version or an empty text all give NotKvHub, and the static field is cleared even then.
    for (const char* identity : {"KV 3.0 Hub", "KV 3.1 Hub", "CY 3.1 Hub"}) {
        port.replies[kvi::kHubIdentityIndex] = StringDescriptor(identity);
        kvi::KvHubInfo hub;
        EXPECT_EQ(kvi::ReadHubStrings(hub, 0x0210, port.Fetch()), HubStringsResult::Ok) << identity;
    }
    for (const char* other : {"KV 3.1 Hub ", "kv 3.1 Hub", "KV 3.2 Hub", ""}) {
        port.replies[kvi::kHubIdentityIndex] = StringDescriptor(other);
        kvi::KvHubInfo hub = StaleRecord();
        EXPECT_EQ(kvi::ReadHubStrings(hub, 0x0210, port.Fetch()), HubStringsResult::NotKvHub)
            << other;
        EXPECT_EQ(kvi::FixedText(hub.StaticString), "");
    }
    // With no reply at all for the identity index the hub is also not a dock hub, rather than an
    // error.
    port.replies.erase(kvi::kHubIdentityIndex);
    kvi::KvHubInfo hub;
    EXPECT_EQ(kvi::ReadHubStrings(hub, 0x0210, port.Fetch()), HubStringsResult::NotKvHub);
}

// A failed static-string read must not leave the identity text or an earlier hub's text behind:
// the hub stays unidentified.
TEST_F(HubStringsTest, FailedStaticReadLeavesTheHubUnidentified) {
    // Only the USB 2 static reply is removed; the call still returns Ok and keeps the dynamic
    // string, and the vendor field ends empty as well.
    port.replies.erase(kvi::kStaticIndexUsb2);
    kvi::KvHubInfo hub = StaleRecord();
    EXPECT_EQ(kvi::ReadHubStrings(hub, 0x0210, port.Fetch()), HubStringsResult::Ok);
    EXPECT_EQ(kvi::FixedText(hub.StaticString), "");
    EXPECT_EQ(kvi::FixedText(hub.DynamicString), "M1234");
    EXPECT_EQ(kvi::FixedText(hub.VendorString), "");
}

TEST_F(HubStringsTest, MissingOtherStringsStayEmpty) {
    // At bcdUSB 0x0320 the dynamic and vendor replies are removed and the firmware reply is an
    // empty descriptor; each gives an empty field while the call stays Ok.
    port.replies.erase(kvi::kDynamicIndexUsb3);
    port.replies[kvi::kFirmwareIndex] = StringDescriptor("");
    port.replies.erase(kvi::kVendorIndex);
    kvi::KvHubInfo hub = StaleRecord();
    EXPECT_EQ(kvi::ReadHubStrings(hub, 0x0320, port.Fetch()), HubStringsResult::Ok);
    EXPECT_EQ(kvi::FixedText(hub.StaticString), "30000ABC646920");
    EXPECT_EQ(kvi::FixedText(hub.DynamicString), "");
    EXPECT_EQ(kvi::FixedText(hub.FirmwareString), "");
    EXPECT_EQ(kvi::FixedText(hub.VendorString), "");
}

// A broken answer to any of the hub's strings is an error for that hub, and nothing it sent
// stays in the record.
TEST_F(HubStringsTest, MalformedStringIsAnErrorForThatHub) {
    // Its length byte claims 60 bytes but the reply holds 4, so the reader sees a descriptor
    // shorter than it says.
    const std::vector<uint8_t> broken = {60, 3, 'a', 0};
    for (uint8_t index : {0x80, 0x84, 0x85, 0x83, 0x86}) {
        // A fresh copy of the fixture port per index means each pass breaks one string and starts
        // with an empty request log.
        ScriptedPort faulty = port;
        faulty.replies[index] = broken;
        kvi::KvHubInfo hub = StaleRecord();
        EXPECT_EQ(kvi::ReadHubStrings(hub, 0x0320, faulty.Fetch()), HubStringsResult::Malformed)
            << std::hex << int(index);
        // Every field must be zero over its whole size, not just start with a terminator, so no
        // partial text of the broken hub survives.
        for (const char* field :
             {hub.StaticString, hub.DynamicString, hub.FirmwareString, hub.VendorString})
            EXPECT_EQ(std::string(field, kvi::kHubStringSize),
                      std::string(kvi::kHubStringSize, '\0'));
    }
}

TEST(PortFunctionTest, PrefixAnyCharacterThenSuffixNamesTheCardReader) {
    using kvi::ComponentType;
    // The prefix must be followed by exactly one character of any kind and then an upper-case SD
    // or SC, which map to SD and SIM; text after the suffix is allowed.
    EXPECT_EQ(kvi::PortFunctionFromString("KVI5906-SD", kvi::kPortFunctionPrefix),
              ComponentType::SD);
    EXPECT_EQ(kvi::PortFunctionFromString("KVI5906xSC card", kvi::kPortFunctionPrefix),
              ComponentType::SIM);
    // No separator character, a one-letter suffix, lower case, another prefix and an empty string
    // all give None.
    EXPECT_EQ(kvi::PortFunctionFromString("KVI5906SD", kvi::kPortFunctionPrefix),
              ComponentType::None);
    EXPECT_EQ(kvi::PortFunctionFromString("KVI5906-S", kvi::kPortFunctionPrefix),
              ComponentType::None);
    EXPECT_EQ(kvi::PortFunctionFromString("KVI5906-sd", kvi::kPortFunctionPrefix),
              ComponentType::None);
    EXPECT_EQ(kvi::PortFunctionFromString("KVI5907-SD", kvi::kPortFunctionPrefix),
              ComponentType::None);
    EXPECT_EQ(kvi::PortFunctionFromString("", kvi::kPortFunctionPrefix), ComponentType::None);
}

}  // namespace
