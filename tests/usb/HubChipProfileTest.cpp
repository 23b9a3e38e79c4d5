/*
 * Checks the flash-layout profile that a KvDevice derives from its descriptors: series and
 * revision, mask-ROM flag, component list, bank flags, chunk limits, bank addresses and pages, and
 * image sizes. A parameterized table runs each series through a full device record. Separate tests
 * cover the Billboard function, records that are not hubs, profiles made straight from a series
 * number, and accessors given indexes outside their tables. Each expected row lists only its
 * leading columns, and the rest are padded with zeros before comparing.
 */
#include "usb/HubChipProfile.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "HubRecords.h"
#include "usb/KvDevice.h"

namespace {

using kvi::ComponentType;
using usb_test::HubTexts;
using usb_test::StaticText;

// Columns: Hub, PD, Dev, SD, SIM, Scaler, Mcu.
using Row = std::vector<uint32_t>;

// One series as its descriptors present it, with the profile expected back. The bankA, bankB and
// imageSize rows follow the column order above and may be shorter than the full component count.
struct SeriesCase {
    const char* name;
    std::string staticText;
    std::string dynamicText;
    uint16_t bcdDevice;
    int32_t series;
    int32_t revision;
    bool maskRom;
    std::vector<ComponentType> components;
    bool dualBank, thirdLayout, sizeInHeader;
    uint32_t chunkLimit;
    Row bankA, bankB, imageSize;
};

// Lets gtest print a failing parameter by its case name instead of a byte dump of the struct.
void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const SeriesCase kSeriesCases[] = {
    {"Series0", StaticText('2', "0000", "6431", "07"), "012345678", 0x0100, 0, 7, false,
     {ComponentType::Hub}, true, false, false, 0x100,
     {0}, {0x8000}, {0x6000}},
    {"Series1ByCode5801", StaticText('3', "5801", "6443", "12"), "012345678", 0x0100, 1, 12, false,
     {ComponentType::Hub}, false, false, false, 0x80,
     {0}, {0}, {0x5000}},
    {"Series1ByCode5813", StaticText('3', "5813", "9999", "41"), "M12345678", 0x0100, 1, 41, true,
     {ComponentType::Hub}, false, false, false, 0x80,
     {0}, {0}, {0x5000}},
    {"Series1NoStaticString", "\xFF", "012345678", 0x0401, 1, kvi::kRevisionUnknown, true,
     {ComponentType::Hub}, false, false, false, 0x80,
     {0}, {0}, {0x5000}},
    {"Series1NoStaticStringNotMaskRom", "\xFF", "M12345678", 0x0403, 1,
     kvi::kRevisionUnknown, false, {ComponentType::Hub}, false, false, false, 0x80,
     {0}, {0}, {0x5000}},
    {"Series2", StaticText('2', "0000", "6443", "10"), "012345678", 0x0100, 2, 10, false,
     {ComponentType::Hub}, true, false, false, 0x100,
     {0}, {0x8000}, {0x6000}},
    {"Series2Revision50", StaticText('2', "0000", "6443", "50"), "012345678", 0x0100, 2, 50,
     false, {ComponentType::Hub}, true, true, true, 0x100,
     {0}, {0x8000}, {0x8000}},
    {"Series2Revision50InMaskRom", StaticText('2', "0000", "6443", "50"), "M12345678", 0x0100,
     2, 50, true, {ComponentType::Hub}, true, false, true, 0x100,
     {0}, {0x8000}, {0x8000}},
    {"Series3", StaticText('2', "0000", "6469", "21"), "012345678", 0x0100, 3, 21, false,
     {ComponentType::Hub, ComponentType::Dev}, true, false, true, 0x100,
     {0, 0, 0x20000}, {0x10000, 0, 0x30000}, {0x10000, 0, 0x8000}},
    {"Series4", StaticText('2', "0000", "6807", "30"), "012345678", 0x0100, 4, 30, false,
     {ComponentType::Hub, ComponentType::PD, ComponentType::SD, ComponentType::SIM},
     true, true, true, 0x100,
     {0, 0x10000, 0, 0x24000, 0x30000}, {0x8000, 0x1A000, 0, 0x2A000, 0x36000},
     {0x8000, 0xA000, 0, 0x6000, 0x6000}},
    {"Series5", StaticText('2', "0000", "6445", "99"), "012345678", 0x0100, 5, 99, false,
     {ComponentType::Hub, ComponentType::PD, ComponentType::Dev}, true, true, true, 0x100,
     {0, 0x16000, 0x30000}, {0xB000, 0x23000, 0x38000}, {0xB000, 0xD000, 0x8000}},
    {"UnknownModel", StaticText('2', "0000", "6999", "10"), "012345678", 0x0100, 7, 10, false,
     {ComponentType::Hub}, false, false, false, 0x100,
     {}, {}, {}},
};
// clang-format on

Row Padded(Row row) {
    // Zero-fills the row to the full column count. For example, Series0's image-size row {0x6000}
    // becomes 0x6000 followed by zeros, which matches the profile's untouched columns.
    row.resize(kvi::kComponentTypeCount, 0);
    return row;
}

// Runs DescriptorsYieldTheSeriesProfile once for each entry of kSeriesCases.
class SeriesTableTest : public ::testing::TestWithParam<SeriesCase> {};

// Each series, read from its descriptors, yields its profile through the device record.
TEST_P(SeriesTableTest, DescriptorsYieldTheSeriesProfile) {
    const SeriesCase& c = GetParam();
    HubTexts texts;
    texts.staticText = c.staticText;
    texts.dynamicText = c.dynamicText;
    texts.bcdDevice = c.bcdDevice;
    // The two cases without a static string ("\xFF") differ only in their dynamic text and
    // bcdDevice. The table expects opposite mask-ROM flags for them.
    kvi::KvDevice device(usb_test::ReadHub(texts));
    const kvi::HubChipProfile& p = device.Profile();

    EXPECT_EQ(p.Series, c.series);
    EXPECT_EQ(p.Revision, c.revision);
    EXPECT_EQ(p.MaskRom, c.maskRom);
    // The components are copied into a vector, so both their order and their count must match.
    EXPECT_EQ(std::vector<ComponentType>(p.Components.begin(), p.Components.end()), c.components);
    EXPECT_EQ(p.ComponentCount(), static_cast<int32_t>(c.components.size()));
    EXPECT_EQ(p.DualBank, c.dualBank);
    EXPECT_EQ(p.ThirdLayout, c.thirdLayout);
    EXPECT_EQ(p.SizeInHeader, c.sizeInHeader);
    // Each case expects the same read and write chunk limit.
    EXPECT_EQ(p.ReadChunkLimit, c.chunkLimit);
    EXPECT_EQ(p.WriteChunkLimit, c.chunkLimit);
    EXPECT_EQ(Row(std::begin(p.BankAddress[0]), std::end(p.BankAddress[0])), Padded(c.bankA));
    EXPECT_EQ(Row(std::begin(p.BankAddress[1]), std::end(p.BankAddress[1])), Padded(c.bankB));
    EXPECT_EQ(Row(std::begin(p.ImageSize), std::end(p.ImageSize)), Padded(c.imageSize));
    // Every page number is the bank address shifted right by 12. For example, address 0x36000
    // gives page 0x36, and the zero padding gives page 0.
    for (int bank = 0; bank < kvi::kBankCount; ++bank) {
        for (int type = 0; type < kvi::kComponentTypeCount; ++type)
            EXPECT_EQ(p.BankPage[bank][type], p.BankAddress[bank][type] >> 12);
    }

    // The expected mask is the OR of ComponentMaskBit over the listed components.
    uint32_t mask = 0;
    for (ComponentType type : c.components) mask |= kvi::ComponentMaskBit(type);
    EXPECT_EQ(device.ComponentMask(), mask);

    // The holder hands out the same profile.
    const kvi::HubChipProfileRef& ref = device.ProfileRef();
    // Equal addresses show that the reference points into the device's own profile rather than
    // into a copy.
    EXPECT_EQ(&ref.Series(), &p.Series);
    EXPECT_EQ(ref.MaskRom(), c.maskRom);
    EXPECT_EQ(ref.ComponentCount(), p.ComponentCount());
}

// Names each instantiation after its case, so a failure reads as, for example,
// Series/SeriesTableTest.DescriptorsYieldTheSeriesProfile/Series4.
INSTANTIATE_TEST_SUITE_P(Series, SeriesTableTest, ::testing::ValuesIn(kSeriesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A record with only a class 0x11 descriptor becomes the Billboard series, with PD as its only
// component. It has an unknown revision, a chunk limit of 0x100 and a PD image size of 0. It has
// no hub info, static string or companion.
TEST(HubChipProfileTest, BillboardFunctionIsSeries6WithPdOnly) {
    kvi::KvDevInfo record;
    usb_test::SetDescriptor(record, 0x11, 0x0201, 0x0123);
    kvi::KvDevice device(record);
    EXPECT_EQ(device.Profile().Series, kvi::kSeriesBillboard);
    EXPECT_EQ(device.Profile().Revision, kvi::kRevisionUnknown);
    EXPECT_EQ(device.ComponentMask(), kvi::ComponentMaskBit(ComponentType::PD));
    EXPECT_EQ(device.Profile().ReadChunkLimit, 0x100u);
    EXPECT_EQ(device.Profile().ImageSizeOf(ComponentType::PD), 0u);
    EXPECT_EQ(device.HubInfo(), nullptr);
    EXPECT_EQ(device.StaticString(), nullptr);
    EXPECT_EQ(device.Companion(), nullptr);
}

// Class 0x00 is unknown. Hub class 0x09 without hub strings is also unknown, is not mask ROM, and
// has mask 0x01, the same mask that FromSeries gives for out-of-range numbers.
TEST(HubChipProfileTest, OtherClassesAndHubClassWithoutHubRecordAreUnknown) {
    kvi::KvDevInfo other;
    usb_test::SetDescriptor(other, 0x00, 0x0200, 0x0100);
    EXPECT_EQ(kvi::HubChipProfile::FromRecord(other).Series, kvi::kSeriesUnknown);
    kvi::KvDevInfo hubWithoutStrings;
    usb_test::SetDescriptor(hubWithoutStrings, 0x09, 0x0200, 0x0401);
    kvi::HubChipProfile profile = kvi::HubChipProfile::FromRecord(hubWithoutStrings);
    EXPECT_EQ(profile.Series, kvi::kSeriesUnknown);
    EXPECT_FALSE(profile.MaskRom);
    EXPECT_EQ(profile.ComponentMask(), 0x01u);
}

// A profile made for an image's series has revision 0, so the revision-50 layout never applies.
TEST(HubChipProfileTest, ProfileFromSeriesNumber) {
    // The profile comes from the number alone, so SizeInHeader stays false. A series 2 device at
    // revision 50 in the table has it true. The image size matches Series2's table row.
    kvi::HubChipProfile series2 = kvi::HubChipProfile::FromSeries(2);
    EXPECT_EQ(series2.Revision, 0);
    EXPECT_FALSE(series2.MaskRom);
    EXPECT_FALSE(series2.SizeInHeader);
    EXPECT_EQ(series2.ImageSizeOf(ComponentType::Hub), 0x6000u);

    // Column 4 is SIM, and 0x36000 >> 12 gives the page 0x36.
    kvi::HubChipProfile series4 = kvi::HubChipProfile::FromSeries(4);
    EXPECT_EQ(series4.BankAddressOf(kvi::kBankB, ComponentType::SIM), 0x36000u);
    EXPECT_EQ(series4.BankPage[kvi::kBankB][4], 0x36);

    // These numbers fall below 0 or at 8 and above. Each one yields the unknown series with mask
    // 0x01.
    for (int32_t outside : {-1, 8, 1000}) {
        kvi::HubChipProfile profile = kvi::HubChipProfile::FromSeries(outside);
        EXPECT_EQ(profile.Series, kvi::kSeriesUnknown);
        EXPECT_EQ(profile.ComponentMask(), 0x01u);
    }
}

// Component None and bank index 2 lie outside the tables, and they give 0 instead of an entry.
// Valid lookups still return the Series5 row values, such as 0x38000 for Dev in bank B.
TEST(HubChipProfileTest, AccessorsRefuseIndexesOutsideTheTables) {
    kvi::HubChipProfile profile = kvi::HubChipProfile::FromSeries(5);
    EXPECT_EQ(profile.ImageSizeOf(ComponentType::None), 0u);
    EXPECT_EQ(profile.BankAddressOf(kvi::kBankA, ComponentType::None), 0u);
    EXPECT_EQ(profile.BankAddressOf(static_cast<kvi::FlashBank>(2), ComponentType::Hub), 0u);
    EXPECT_EQ(profile.BankAddressOf(kvi::kBankB, ComponentType::Dev), 0x38000u);
    EXPECT_TRUE(profile.ListsComponent(ComponentType::Dev));
    EXPECT_FALSE(profile.ListsComponent(ComponentType::SD));
    EXPECT_FALSE(profile.ListsComponent(ComponentType::None));
}

}  // namespace
