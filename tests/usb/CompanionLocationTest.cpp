/*
 * Checks kvi::IsCompanionLocation on pairs of hub records. The table holds location codes, one
 * level per byte from the top, of two kinds: codes that are equal or differ in one level, which
 * are twins, and codes that differ in two levels, at the root, or where one side has a port the
 * other lacks.
 */
#include "usb/CompanionLocation.h"

#include <gtest/gtest.h>

#include <ostream>

#include "HubRecords.h"

namespace {

struct LocationCase {
    const char* name;
    uint64_t a, b;
    bool twins;
};

// gtest prints a failing parameter through this, so only the case name shows.
void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const LocationCase kLocationCases[] = {
    {"OneLevelDiffers",       0x0102030000000000, 0x0111030000000000, true},
    {"SameLocation",          0x0102030000000000, 0x0102030000000000, true},
    {"PortOnOneSideOnly",     0x0102030000000000, 0x0102000000000000, false},
    {"TwoLevelsDiffer",       0x0102030000000000, 0x0111040000000000, false},
    {"RootsDiffer",           0x0102030000000000, 0x0202030000000000, false},
    {"DeepestLevelDiffers",   0x0102030405060708, 0x0102030405060709, true},
};
// clang-format on

class CompanionLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(CompanionLocationTest, TwinLocationRule) {
    const LocationCase& c = GetParam();
    kvi::UsbDevInfo a, b;
    usb_test::SetDescriptor(a, 0x09, 0x0320, 0x0100);
    usb_test::SetDescriptor(b, 0x09, 0x0210, 0x0100);
    a.LocationCode = c.a;
    b.LocationCode = c.b;
    // Each case runs in both argument orders and with both flag values, so the expected answer
    // must hold either way.
    EXPECT_EQ(kvi::IsCompanionLocation(a, b, true), c.twins);
    EXPECT_EQ(kvi::IsCompanionLocation(b, a, false), c.twins);
}

INSTANTIATE_TEST_SUITE_P(Locations, CompanionLocationTest, ::testing::ValuesIn(kLocationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Records with equal values (0x0320 on both) at one location are not twins. Once b has 0x0210 and
// a container ID that differs in byte 15, the flag true keeps them apart and false pairs them.
TEST(CompanionLocationRuleTest, SpeedAndContainerId) {
    kvi::UsbDevInfo a, b;
    usb_test::SetDescriptor(a, 0x09, 0x0320, 0x0100);
    usb_test::SetDescriptor(b, 0x09, 0x0320, 0x0100);
    a.LocationCode = b.LocationCode = 0x0102000000000000;
    EXPECT_FALSE(kvi::IsCompanionLocation(a, b, false));
    usb_test::SetDescriptor(b, 0x09, 0x0210, 0x0100);
    b.ContainerId[15] = 1;
    EXPECT_FALSE(kvi::IsCompanionLocation(a, b, true));
    EXPECT_TRUE(kvi::IsCompanionLocation(a, b, false));
}

}  // namespace
