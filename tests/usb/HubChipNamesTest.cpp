/*
 * Checks the functions that turn a hub's model text, bonding byte and device record into display
 * names, and the short model and kind texts used in dump files. Each test runs a table of inputs
 * and prints the failing input next to the expectation.
 */
#include "usb/HubChipNames.h"

#include <gtest/gtest.h>

#include <string>

#include "HubRecords.h"
#include "usb/KvDevice.h"

namespace {

using usb_test::StaticText;

// One expectation: a bonding byte passed with the model text "646932" and the full variant name it
// must yield.
struct VariantCase {
    uint8_t bonding;
    const char* name;
};

// Several bonding bytes share one package; for example, 36, 100 and 0xE4 all give QMSA3. Bytes the
// table does not know, such as 0, 37 and 122, fall back to the plain series name. The trailing '3'
// of each name is the fifth character of "646932".
TEST(HubVariantNameTest, BondingPicksThePackage) {
    // clang-format off
    const VariantCase cases[] = {
        {36, "KV6469-QMSA3"},  {100, "KV6469-QMSA3"}, {0xE4, "KV6469-QMSA3"},
        {40, "KV6469-PNRA3"},  {56, "KV6469-PNRA3"},
        {48, "KV6469-PLW30"},  {112, "KV6469-PLW30"},
        {60, "KV6469-QMRA3"},  {124, "KV6469-QMRA3"}, {127, "KV6469-QMRA3"}, {0x7F, "KV6469-QMRA3"},
        {0xFC, "KV6469-QMRA3"},
        {92, "KV6469-QMRB3"},  {96, "KV6469-QMRA3(For Cypress)"},
        {104, "KV6469-PN1A3"}, {105, "KV6469-PN6A3"}, {106, "KV6469-PN7A3"},
        {120, "KV6469-PN3A3"}, {121, "KV6469-PN3A3"},
        {0, "KV6469 series"},  {37, "KV6469 series"}, {122, "KV6469 series"},
    };
    // The bonding byte is streamed as an int, so a failure shows its number rather than a raw
    // character.
    for (const VariantCase& c : cases)
        EXPECT_EQ(kvi::GetHubVariantName("646932", c.bonding), c.name) << int(c.bonding);
}

// The revision character is the fifth character of the model text. When that character is absent,
// the name stops right after the package code.
TEST(HubVariantNameTest, MissingRevisionCharacterEndsTheName) {
    EXPECT_EQ(kvi::GetHubVariantName("6469", 48), "KV6469-PLW");
    // The string is built with an explicit length of 6, so it holds an embedded NUL at index 4.
    // That NUL counts as a missing revision character, and the '2' after it is ignored.
    EXPECT_EQ(kvi::GetHubVariantName(std::string("6469\0" "2", 6), 96), "KV6469-QMRA");
    EXPECT_EQ(kvi::GetHubVariantName("", 0), "KV6469 series");
}

// A true result writes the name into out. The fifth character picks the suffix, as in "646941"
// with bonding 92 giving QMRB4.
TEST(HubVariantNameTest, SeriesNameFromModel) {
    std::string out = "untouched";
    EXPECT_TRUE(kvi::SeriesNameFromModel("646941", 92, out));
    EXPECT_EQ(out, "KV6469-QMRB4");
    EXPECT_TRUE(kvi::SeriesNameFromModel("644541", 92, out));
    EXPECT_EQ(out, "KV6445 series");
    // The model 6431 is refused, and so is a two-character text. The refusals leave out exactly as
    // it was before the calls.
    out = "untouched";
    EXPECT_FALSE(kvi::SeriesNameFromModel("643141", 92, out));
    EXPECT_FALSE(kvi::SeriesNameFromModel("64", 92, out));
    EXPECT_EQ(out, "untouched");
}

// A hub's static and dynamic string texts, paired with the series name the device record must
// report for them.
struct SeriesNameCase {
    std::string staticText;
    std::string dynamicText;
    const char* name;
};
// clang-format on

TEST(SeriesNameTest, DeviceSeriesNames) {
    // The second argument of StaticText can override the model: code "5801" names the 644x series
    // even though the model text says 6431. For the 6469 cases, the dynamic text's tenth character
    // is the bonding byte. A nine-character text gives the plain series name.
    const SeriesNameCase cases[] = {
        {StaticText('2', "0000", "6431", "10"), "0", "KV6431 series hub (SPI FLASH)"},
        {StaticText('2', "5801", "6431", "10"), "0", "KV644x-41/42 series hub (SPI FLASH)"},
        // Series 2: bonding bit 2 counts below static version 2, bit 3 from version 2 on.
        {StaticText('1', "0000", "6443", "10"), "0000000004", "KV6443 series hub"},
        {StaticText('1', "0000", "6443", "10"), "0000000008", "KV6443-S series hub"},
        {StaticText('2', "0000", "6443", "10"), "0000000008", "KV6443 series hub"},
        {StaticText('2', "0000", "6443", "10"), "0000000004", "KV6443-S series hub"},
        {StaticText('2', "0000", "6443", "10"), "000000000C", "KV6443 series hub"},
        // Series 3: the raw bonding byte ('d' is 100).
        {StaticText('2', "0000", "6469", "51"), "000000000d", "KV6469-QMSA5 hub"},
        {StaticText('2', "0000", "6469", "51"), "000000000", "KV6469 series hub"},
        {StaticText('2', "0000", "6807", "10"), "0", "KV6807 series hub"},
        {StaticText('2', "0000", "6445", "10"), "0", "KV6445 series hub"},
        {StaticText('2', "0000", "1234", "10"), "0", "Unknown"},
    };
    // Each case is parsed into a hub record by ReadHub, and the name is then asked of a KvDevice
    // wrapping that record.
    for (const SeriesNameCase& c : cases) {
        kvi::KvDevice device(usb_test::ReadHub(usb_test::Texts(c.staticText, c.dynamicText)));
        EXPECT_EQ(device.GetSeriesName(), c.name) << c.staticText << " " << c.dynamicText;
    }
    // A record with only a device descriptor of class 0x11 has no hub strings, so its series name
    // is "Unknown".
    kvi::KvDevInfo billboard;
    usb_test::SetDescriptor(billboard, 0x11, 0x0201, 0x0100);
    EXPECT_EQ(kvi::KvDevice(billboard).GetSeriesName(), "Unknown");
}

// SeriesModelText accepts indexes 0 to 6, and DeviceKindText accepts 0 to 4. The out-of-range
// indexes tested here, and kAccessUnset, give an empty text.
TEST(SeriesNameTest, DumpFileTexts) {
    const char* models[] = {"6431", "644x", "6443", "6469", "6807", "6445", "6910"};
    for (int series = 0; series < 7; ++series)
        EXPECT_EQ(kvi::SeriesModelText(series), models[series]);
    EXPECT_EQ(kvi::SeriesModelText(7), "");
    EXPECT_EQ(kvi::SeriesModelText(-1), "");
    const char* kinds[] = {"Hub", "Billboard", "DFU", "SdCr", "SimCr"};
    for (uint32_t kind = 0; kind < 5; ++kind) EXPECT_EQ(kvi::DeviceKindText(kind), kinds[kind]);
    EXPECT_EQ(kvi::DeviceKindText(kvi::kAccessUnset), "");
}

}  // namespace
