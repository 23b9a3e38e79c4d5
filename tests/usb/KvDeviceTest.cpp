/*
 * Builds KvDevice objects from hub records that pass through the real string reader, then checks
 * how the device decodes its static, dynamic and vendor strings into component versions and a
 * component mask. Parameterized cases trace the dynamic-string bytes from 9 on for several model
 * codes, and further tests cover hex decoding per series, which vendor byte announces which
 * component, and when the vendor string is ignored. Later groups check that records and devices
 * copy their companion deeply and move it intact, that IsSameDevice matches hubs across a rescan
 * by location and companion location, and that USB 3 and USB 2 halves pair by interface path,
 * companion key, container ID, firmware and location.
 */
#include "usb/KvDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "HubRecords.h"
#include "usb/FixedText.h"

namespace {

using kvi::ComponentType;
using usb_test::HubTexts;
using usb_test::StaticText;

// Turns a component type into its mask bit, so the expected masks below are built the way
// ComponentMask reports them.
constexpr uint32_t Bit(ComponentType type) { return 1u << static_cast<int>(type); }

// Collects GetVersion for every type from 0 up to kComponentTypeCount, so the vector follows the
// enum order, the one listed in VersionCase.
std::vector<int32_t> Versions(const kvi::KvDevice& device) {
    std::vector<int32_t> versions;
    for (int type = 0; type < kvi::kComponentTypeCount; ++type)
        versions.push_back(device.GetVersion(static_cast<ComponentType>(type)));
    return versions;
}

// Reads the texts through the scripted port at the default bcdUSB 0x0320 and wraps the record;
// bcdDevice is the only descriptor field a caller may change here.
kvi::KvDevice Hub(const std::string& staticText, const std::string& dynamicText,
                  const std::string& vendorText = "", uint16_t bcdDevice = 0x0100) {
    HubTexts texts;
    texts.staticText = staticText;
    texts.dynamicText = dynamicText;
    texts.vendorText = vendorText;
    texts.bcdDevice = bcdDevice;
    return kvi::KvDevice(usb_test::ReadHub(texts));
}

// Component versions that the dynamic string carries; -1 wherever nothing was read.
struct VersionCase {
    // The name labels the generated test through PrintTo and the name generator.
    const char* name;
    std::string staticText;
    std::string dynamicText;
    // A -1 in a slot means GetVersion reported no version for that component.
    std::vector<int32_t> versions;  // Hub, PD, Dev, SD, SIM, Scaler, Mcu
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

// Dynamic strings with bytes 9 and up as given (series 5 carries raw version bytes).
std::string Dynamic(const std::string& tail) { return "012345678" + tail; }

// clang-format off
const VersionCase kVersionCases[] = {
    {"Series4AllThree", StaticText('2', "0000", "6807", "10"), Dynamic("7Ab"),
     {-1, 7, -1, 10, 11, -1, -1}},
    {"Series4SdZeroKeepsNoVersion", StaticText('2', "0000", "6807", "10"), Dynamic("709"),
     {-1, 7, -1, -1, 9, -1, -1}},
    {"Series4NonHexBecomesZero", StaticText('2', "0000", "6807", "10"), Dynamic("zAz"),
     {-1, -1, -1, 10, -1, -1, -1}},
    {"Series5PdAndDev", StaticText('2', "0000", "6445", "10"),
     Dynamic(std::string("xx1\x34\x12" "1\xFE\x01", 8)),
     {-1, 0x1234, 0x1FE, -1, -1, -1, -1}},
    {"Series5PdAbsent", StaticText('2', "0000", "6445", "10"),
     Dynamic(std::string("xx0\x34\x12" "1\x02\x00", 8)),
     {-1, -1, 2, -1, -1, -1, -1}},
    {"Series3NoStringVersions", StaticText('2', "0000", "6469", "10"), Dynamic("9AB"),
     {-1, -1, -1, -1, -1, -1, -1}},
};
// clang-format on

class StringVersionTest : public ::testing::TestWithParam<VersionCase> {};

// Each case goes through the full read and decode path, so a change in either the reader or
// KvDevice shows here.
TEST_P(StringVersionTest, VersionsComeFromTheDynamicString) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(Versions(Hub(c.staticText, c.dynamicText)), c.versions);
}

// The case name becomes the test name, so names must be valid identifiers and unique.
INSTANTIATE_TEST_SUITE_P(Series, StringVersionTest, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KvDeviceDecodeTest, StaticVersionDecodedOnlyWhenHexDigit) {
    // Static byte 0 becomes its hex value only when it is a hex digit: 'b' becomes 11, while 'G'
    // is kept as the character.
    EXPECT_EQ(Hub(StaticText('b', "0000", "6431", "10"), "0").StaticString()[0], 11);
    EXPECT_EQ(Hub(StaticText('G', "0000", "6431", "10"), "0").StaticString()[0], 'G');
}

TEST(KvDeviceDecodeTest, Series2KeepsANonHexBondingByteButZeroesOtherDigits) {
    // In "01234z678y" bytes 1 to 8 are decoded, with 'z' at 5 becoming 0; byte 0 stays '0' and the
    // non-hex byte 9 stays 'y', followed by the terminator at 10.
    kvi::KvDevice device = Hub(StaticText('2', "0000", "6443", "10"), "01234z678y");
    const char* dynamic = device.DynamicString();
    const std::string expected = {'0', 1, 2, 3, 4, 0, 6, 7, 8, 'y', 0};
    EXPECT_EQ(std::string(dynamic, 11), expected);
    // When byte 9 is a hex digit it is decoded too, so 'C' becomes 12.
    kvi::KvDevice hexBonding = Hub(StaticText('2', "0000", "6443", "10"), Dynamic("C"));
    EXPECT_EQ(hexBonding.DynamicString()[9], 12);
}

TEST(KvDeviceDecodeTest, OtherSeriesDecodeOnlyDigitsOneToEight) {
    // For this model code 'a' to 'f' decode to 10 to 15 and the non-hex 'g' and 'h' to 0, while
    // 'M' at byte 0 and '9' at byte 9 stay as characters.
    kvi::KvDevice device = Hub(StaticText('2', "0000", "6431", "10"), "Mabcdefgh9");
    const std::string expected = {'M', 10, 11, 12, 13, 14, 15, 0, 0, '9'};
    EXPECT_EQ(std::string(device.DynamicString(), 10), expected);
}

TEST(KvDeviceDecodeTest, VendorStringDecodedFromStaticVersion3) {
    // Bytes 2 to 14 of the vendor string are decoded, 'A' to 10 and 'F' to 15, while 'V' and '0'
    // at bytes 0 and 1 stay; the nonzero bytes 2 and 14 give PD and Mcu as the next test maps
    // them.
    kvi::KvDevice device = Hub(StaticText('3', "0000", "6469", "10"), "0", "V0A00000000000F");
    const std::string expected = {'V', '0', 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15, 0};
    EXPECT_EQ(std::string(device.VendorString(), 16), expected);
    EXPECT_EQ(device.ComponentMask(), Bit(ComponentType::Hub) | Bit(ComponentType::Dev) |
                                          Bit(ComponentType::PD) | Bit(ComponentType::Mcu));
}

// Which vendor-string byte announces which component.
TEST(KvDeviceDecodeTest, VendorBytesAnnounceComponents) {
    // Each case sets one vendor byte to '1' in an otherwise all-'0' string and expects the Hub bit
    // plus at most one component bit; None means the byte announces nothing.
    struct Case {
        int position;
        ComponentType component;
    };
    const Case cases[] = {
        {2, ComponentType::PD},    {3, ComponentType::Scaler}, {4, ComponentType::Scaler},
        {5, ComponentType::PD},    {6, ComponentType::PD},     {7, ComponentType::PD},
        {8, ComponentType::PD},    {9, ComponentType::PD},     {10, ComponentType::None},
        {11, ComponentType::None}, {12, ComponentType::PD},    {13, ComponentType::None},
        {14, ComponentType::Mcu}};
    for (const Case& c : cases) {
        // "V" plus 14 zeros covers bytes 0 to 14, so positions 2 to 14 reach every decoded byte.
        std::string vendor = "V" + std::string(14, '0');
        vendor[c.position] = '1';
        kvi::KvDevice device = Hub(StaticText('3', "0000", "6431", "10"), "0", vendor);
        uint32_t expected =
            Bit(ComponentType::Hub) | (c.component == ComponentType::None ? 0 : Bit(c.component));
        EXPECT_EQ(device.ComponentMask(), expected) << "position " << c.position;
    }
}

TEST(KvDeviceDecodeTest, VendorStringIgnoredBelowVersion3InMaskRomOrWhenEmptyAtStart) {
    // The vendor string is dropped, with no Scaler or Mcu bit, when the dynamic string starts with
    // 'M', when its own first byte is zero, or for the model code of the Series4ClearsIt case, all
    // with static version '3'.
    const std::string vendor = "V01234567890123";
    struct Case {
        const char* name;
        std::string staticText;
        std::string dynamicText;
        std::string vendorText;
    };
    const Case cases[] = {
        {"MaskRom", StaticText('3', "0000", "6431", "10"), "M", vendor},
        {"FirstByteZero", StaticText('3', "0000", "6431", "10"), "0",
         std::string("\0", 1) + vendor.substr(1)},
        {"Series4ClearsIt", StaticText('3', "0000", "6807", "10"), "0", vendor},
    };
    for (const Case& c : cases) {
        kvi::KvDevice device = Hub(c.staticText, c.dynamicText, c.vendorText);
        EXPECT_EQ(std::string(device.VendorString(), 15), std::string(15, '\0')) << c.name;
        // Only the Scaler and Mcu bits are kept by the mask, so other bits of the device do not
        // affect this check.
        EXPECT_EQ(device.ComponentMask() & (Bit(ComponentType::Scaler) | Bit(ComponentType::Mcu)),
                  0u)
            << c.name;
    }
    // A version '2' hub never asks for the vendor string; a record that carries one anyway is
    // cleared.
    kvi::KvHubInfo record =
        usb_test::ReadHub(usb_test::Texts(StaticText('2', "0000", "6431", "10"), "0"));
    kvi::SetFixedText(record.VendorString, vendor);
    kvi::KvDevice device(record);
    EXPECT_EQ(std::string(device.VendorString(), 15), std::string(15, '\0'));
    EXPECT_EQ(device.ComponentMask(), Bit(ComponentType::Hub));
}

// A hub without a static string keeps 0xFF as its version, which counts as 3 or more.
TEST(KvDeviceDecodeTest, AbsentStaticStringStillTakesVendorComponents) {
    // The static text is the single byte 0xFF, not a hex digit, so it stays 0xFF; the '1' at
    // vendor byte 3 still gives Scaler, and the profile reports series 1.
    kvi::KvDevice device = Hub("\xFF", "0", "V0010000000000");
    EXPECT_EQ(device.Profile().Series, 1);
    EXPECT_EQ(static_cast<uint8_t>(device.StaticString()[0]), 0xFF);
    EXPECT_TRUE(device.HasComponent(ComponentType::Scaler));
}

TEST(KvDeviceDecodeTest, TheSourceRecordIsNotChanged) {
    // Both the dynamic and vendor strings carry decodable digits, so any decoding done in place
    // would show in the record.
    kvi::KvHubInfo record = usb_test::ReadHub(
        usb_test::Texts(StaticText('3', "0000", "6431", "10"), "012345678", "V01234567890123"));
    // A full copy is kept to compare 64 bytes of each string after the device is built.
    kvi::KvHubInfo before = record;
    kvi::KvDevice device(record);
    EXPECT_EQ(std::string(record.DynamicString, 64), std::string(before.DynamicString, 64));
    EXPECT_EQ(std::string(record.VendorString, 64), std::string(before.VendorString, 64));
    // The device's dynamic string differs from the record's because its digits were decoded in the
    // device's own buffer.
    EXPECT_NE(std::string(device.DynamicString(), 64), std::string(record.DynamicString, 64));
}

TEST(KvDeviceTest, SetVersionAndGetVersion) {
    kvi::KvDevice device = Hub(StaticText('2', "0000", "6431", "10"), "0");
    // No hub version is read from this text, so it reads -1 until set.
    EXPECT_EQ(device.GetVersion(ComponentType::Hub), -1);
    device.SetVersion(ComponentType::Hub, 0x0123);
    EXPECT_EQ(device.GetVersion(ComponentType::Hub), 0x0123);
    EXPECT_FALSE(device.HasComponent(ComponentType::SD));
    // Setting a version also sets the component's bit, which is how SD becomes present.
    device.SetVersion(ComponentType::SD, 5);
    EXPECT_TRUE(device.HasComponent(ComponentType::SD));
    EXPECT_EQ(device.GetVersion(ComponentType::SD), 5);

    uint32_t mask = device.ComponentMask();
    // None and the out-of-range value -3 are ignored by SetVersion and leave the mask unchanged;
    // None never reports a version or a bit.
    device.SetVersion(ComponentType::None, 9);
    device.SetVersion(static_cast<ComponentType>(-3), 9);
    EXPECT_EQ(device.ComponentMask(), mask);
    EXPECT_EQ(device.GetVersion(ComponentType::None), -1);
    EXPECT_FALSE(device.HasComponent(ComponentType::None));
    // HasAllComponents is true only when every bit asked for is present: Hub and SD are, PD is
    // not.
    EXPECT_TRUE(device.HasAllComponents(Bit(ComponentType::Hub) | Bit(ComponentType::SD)));
    EXPECT_FALSE(device.HasAllComponents(Bit(ComponentType::Hub) | Bit(ComponentType::PD)));
}

// A series 5 hub whose Power Delivery controller is absent keeps the PD bit from its list, but
// no version; the stored value only shows while the bit is set.
TEST(KvDeviceTest, VersionOfAListedComponentWithoutValueIsMinusOne) {
    // Byte 11 is '0', the flag the Series5PdAbsent case uses for an absent PD value.
    kvi::KvDevice device = Hub(StaticText('2', "0000", "6445", "10"), "012345678000000");
    EXPECT_TRUE(device.HasComponent(ComponentType::PD));
    EXPECT_EQ(device.GetVersion(ComponentType::PD), -1);
}

// ---- Records with a twin: copies are deep, moves leave nothing shared ----

kvi::KvHubInfo HubWithTwin() {
    // The record gets a USB 3 interface path and location, and a companion at another location
    // with its own instance ID, so the two can be told apart after copies and moves.
    kvi::KvHubInfo hub =
        usb_test::ReadHub(usb_test::Texts(StaticText('2', "0000", "6443", "10"), "0"));
    hub.LocationCode = 0x0102000000000000;
    kvi::SetFixedText(hub.InterfacePath, "\\\\?\\usb3");
    kvi::UsbDevInfo twin;
    twin.LocationCode = 0x0103000000000000;
    kvi::SetFixedText(twin.InstanceId, "USB\\VID_F1A8&PID_0002\\twin");
    // The tests below rely on the stored companion outliving the local twin that goes out of scope
    // here.
    hub.SetCompanion(twin);
    return hub;
}

TEST(HubRecordCopyTest, CopyOwnsItsOwnCompanion) {
    kvi::KvHubInfo original = HubWithTwin();
    kvi::KvHubInfo copy = original;
    ASSERT_TRUE(copy.Companion.has_value());
    // Different addresses show the copy holds its own companion, and changing the copy's location
    // leaves the original at 0x0103000000000000.
    EXPECT_NE(&*copy.Companion, &*original.Companion);
    copy.Companion->LocationCode = 7;
    EXPECT_EQ(original.Companion->LocationCode, 0x0103000000000000u);

    kvi::KvHubInfo assigned;
    assigned = original;
    // Resetting the original's companion after assignment leaves the assigned record's companion
    // intact.
    original.Companion.reset();
    EXPECT_EQ(kvi::FixedText(assigned.Companion->InstanceId), "USB\\VID_F1A8&PID_0002\\twin");
}

TEST(HubRecordCopyTest, MoveCarriesTheCompanion) {
    kvi::KvHubInfo original = HubWithTwin();
    // Move construction keeps the companion's location; the moved-from record is not used
    // afterwards.
    kvi::KvHubInfo moved = std::move(original);
    EXPECT_EQ(moved.Companion->LocationCode, 0x0103000000000000u);
    kvi::KvHubInfo target = HubWithTwin();
    target.Companion->LocationCode = 1;
    // Move assignment replaces the target's own companion, whose location had been changed to 1,
    // with the moved one.
    target = std::move(moved);
    EXPECT_EQ(target.Companion->LocationCode, 0x0103000000000000u);
}

TEST(HubRecordCopyTest, CompanionIsACopyOfTheBaseRecordOnly) {
    kvi::KvHubInfo other = HubWithTwin();
    kvi::KvHubInfo hub;
    // Passing a whole KvHubInfo keeps only the UsbDevInfo part: the location is copied, but AsHub
    // on the companion gives null.
    hub.SetCompanion(other);
    EXPECT_EQ(hub.Companion->LocationCode, other.LocationCode);
    EXPECT_EQ(hub.Companion->AsHub(), nullptr);
}

TEST(KvDeviceCopyTest, DeviceCopiesAndMovesWithItsTwin) {
    kvi::KvDevice device(HubWithTwin());
    // The version set before copying must travel with the copy.
    device.SetVersion(ComponentType::Hub, 0x0210);
    ASSERT_NE(device.Companion(), nullptr);

    kvi::KvDevice copy = device;
    // Copies get their own companion and string buffers, so pointers differ while the contents
    // match.
    EXPECT_NE(copy.Companion(), device.Companion());
    EXPECT_NE(copy.StaticString(), device.StaticString());
    EXPECT_EQ(copy.Companion()->LocationCode, 0x0103000000000000u);
    EXPECT_EQ(copy.GetVersion(ComponentType::Hub), 0x0210);
    EXPECT_EQ(std::string(copy.DynamicString(), 64), std::string(device.DynamicString(), 64));

    std::vector<kvi::KvDevice> list;
    // Pushing ten copies makes the vector grow, so earlier devices are moved along the way.
    for (int i = 0; i < 10; ++i) list.push_back(device);  // reallocations move the devices
    kvi::KvDevice moved = std::move(list.front());
    EXPECT_EQ(moved.Companion()->LocationCode, 0x0103000000000000u);
    // After the move the static string pointer still points into the moved device's own hub
    // record.
    EXPECT_EQ(moved.StaticString(), moved.HubInfo()->StaticString);
    EXPECT_EQ(list.back().GetSeriesName(), device.GetSeriesName());
}

// ---- Identity after a rescan, and twins ----

kvi::KvDevice HubAt(uint64_t location, std::optional<uint64_t> companionAt,
                    const std::string& model = "6443") {
    // Builds a device at a given location with an optional companion location; the model defaults
    // to 6443, so another model can be passed to break identity.
    kvi::KvHubInfo hub =
        usb_test::ReadHub(usb_test::Texts(StaticText('2', "0000", model, "10"), "0"));
    hub.LocationCode = location;
    if (companionAt) {
        kvi::UsbDevInfo twin;
        twin.LocationCode = *companionAt;
        hub.SetCompanion(twin);
    }
    return kvi::KvDevice(hub);
}

TEST(KvDeviceSameTest, SameDeviceAfterRescan) {
    constexpr uint64_t L = 0x0101000000000000, M = 0x0102000000000000, N = 0x0103000000000000;
    // a has no companion and b's companion sits at a's location, so a matches b, but b, which has
    // a companion, does not match a.
    kvi::KvDevice a = HubAt(L, std::nullopt);
    kvi::KvDevice b = HubAt(M, L);
    EXPECT_TRUE(a.IsSameDevice(b));
    EXPECT_FALSE(b.IsSameDevice(a));

    EXPECT_TRUE(a.IsSameDevice(HubAt(L, std::nullopt)));
    // A device without a companion matches on location alone; once both have companions the
    // companion locations must agree, and one with a companion does not match one without.
    EXPECT_TRUE(a.IsSameDevice(HubAt(L, N)));
    EXPECT_TRUE(HubAt(L, M).IsSameDevice(HubAt(L, M)));
    EXPECT_FALSE(HubAt(L, M).IsSameDevice(HubAt(L, N)));
    EXPECT_FALSE(HubAt(L, M).IsSameDevice(HubAt(L, std::nullopt)));
    EXPECT_FALSE(a.IsSameDevice(HubAt(M, N)));
    // Same location and no companions but another model code is a different device.
    EXPECT_FALSE(a.IsSameDevice(HubAt(L, std::nullopt, "6431")));

    // Location order follows LocationCode: b at M is greater than a at L, and a is not less than
    // itself.
    EXPECT_TRUE(b.IsLocationGreater(a));
    EXPECT_TRUE(a.IsLocationLess(b));
    EXPECT_FALSE(a.IsLocationLess(a));
    EXPECT_TRUE(HubAt(0xFF00000000000000, std::nullopt).IsLocationGreater(b));  // unsigned
}

kvi::KvHubInfo Half(uint16_t bcdUsb, uint64_t location, const char* path, const char* key) {
    // One speed side of a hub with static version '3' and a vendor string, at the given bcdUSB,
    // location, interface path and companion key, with container ID byte 0 set to 0x42 so a test
    // can change it.
    HubTexts texts;
    texts.staticText = StaticText('3', "0000", "6469", "10");
    texts.dynamicText = "012345678";
    texts.vendorText = "V0010000000000";
    texts.bcdUsb = bcdUsb;
    kvi::KvHubInfo hub = usb_test::ReadHub(texts);
    hub.LocationCode = location;
    kvi::SetFixedText(hub.InterfacePath, path);
    kvi::SetFixedText(hub.CompanionKey, key);
    hub.ContainerId[0] = 0x42;
    return hub;
}

TEST(KvDeviceTwinTest, CompanionPairAndTwin) {
    kvi::KvDevice usb3(Half(0x0320, 0x0102030000000000, "path3", "path2"));
    kvi::KvDevice usb2(Half(0x0210, 0x0111030000000000, "path2", "path3"));
    // Each half's companion key names the other's interface path, which makes them a pair; the
    // twin check also passes since bcdUSB differs and container ID, firmware and locations fit.
    EXPECT_TRUE(kvi::KvDevice::IsCompanionPair(usb3, usb2));
    EXPECT_TRUE(usb3.IsTwinDevice(usb2));

    // An empty key, or a path the key does not name, breaks the pair.
    EXPECT_FALSE(kvi::KvDevice::IsCompanionPair(usb3, kvi::KvDevice(Half(0x0210, 0, "path2", ""))));
    EXPECT_FALSE(
        kvi::KvDevice::IsCompanionPair(usb3, kvi::KvDevice(Half(0x0210, 0, "other", "path3"))));
    EXPECT_FALSE(usb3.IsTwinDevice(usb3));  // same bcdUSB

    // Changing container ID byte 0 to 0x43, the firmware string, or the location's third byte from
    // 0x03 to 0x04 each break the twin, while the working pair already differs in the second byte.
    kvi::KvHubInfo otherContainer = Half(0x0210, 0x0111030000000000, "path2", "path3");
    otherContainer.ContainerId[0] = 0x43;
    EXPECT_FALSE(usb3.IsTwinDevice(kvi::KvDevice(otherContainer)));
    kvi::KvHubInfo otherFirmware = Half(0x0210, 0x0111030000000000, "path2", "path3");
    kvi::SetFixedText(otherFirmware.FirmwareString, "FX");
    EXPECT_FALSE(usb3.IsTwinDevice(kvi::KvDevice(otherFirmware)));
    EXPECT_FALSE(
        usb3.IsTwinDevice(kvi::KvDevice(Half(0x0210, 0x0111040000000000, "path2", "path3"))));

    // A device record of class 0x11 is neither twin nor pair of the hub.
    kvi::KvDevInfo billboard;
    usb_test::SetDescriptor(billboard, 0x11, 0x0210, 0x0100);
    EXPECT_FALSE(usb3.IsTwinDevice(kvi::KvDevice(billboard)));
    EXPECT_FALSE(kvi::KvDevice::IsCompanionPair(usb3, kvi::KvDevice(billboard)));
}

// Fields that arrive without a terminator are read only within their arrays.
TEST(KvDeviceTwinTest, UnterminatedKeysAreComparedWithinTheirFields) {
    kvi::KvHubInfo a = Half(0x0320, 0x0102030000000000, "", "");
    kvi::KvHubInfo b = Half(0x0210, 0x0111030000000000, "", "");
    // The fields are filled to their full size with no terminator; a's key equals b's path and b's
    // key equals a's path over the whole arrays, and the pair is found only by comparing within
    // those arrays.
    std::memset(a.InterfacePath, 'a', sizeof a.InterfacePath);
    std::memset(a.CompanionKey, 'b', sizeof a.CompanionKey);
    std::memset(b.InterfacePath, 'b', sizeof b.InterfacePath);
    std::memset(b.CompanionKey, 'a', sizeof b.CompanionKey);
    EXPECT_TRUE(kvi::KvDevice::IsCompanionPair(kvi::KvDevice(a), kvi::KvDevice(b)));
}

}  // namespace
