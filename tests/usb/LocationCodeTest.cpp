/*
 * Checks that LocationCodeFromPaths gives each level from USBROOT onward one byte of a 64-bit
 * code, highest byte first, and that DeepestPort reads the lowest non-zero byte back.
 */
#include "usb/LocationCode.h"

#include <gtest/gtest.h>

namespace {

TEST(LocationCodeTest, EachUsbLevelFillsOneByteFromTheTop) {
    struct Case {
        const char* paths;
        uint64_t code;
    };
    // The root byte is its number plus one, so USBROOT(1) gives 0x02. USB(300) keeps only its low
    // byte 0x2C, and levels past the eighth byte are dropped.
    const Case cases[] = {
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)", 0x0102030000000000},
        {"pciroot(0)#pci(1400)#usbroot(1)#usb(12)", 0x020C000000000000},
        {"PCIROOT(0)#PCI(1400)", 0},
        {"PCIROOT(0)#USBROOT(0)#USBHUB#USB(4)", 0x0100040000000000},  // a level without a number counts
        {"#USBROOT(0)#USB(300)#USB(1)", 0x012C010000000000},          // a level keeps its own byte
        {"#USBROOT(0)#USB(1)#USB(2)#USB(3)#USB(4)#USB(5)#USB(6)#USB(7)#USB(8)", 0x0101020304050607},
    };
    for (const Case& c : cases) EXPECT_EQ(kvi::LocationCodeFromPaths(c.paths), c.code) << c.paths;
}

TEST(LocationCodeTest, DeepestPortIsTheLowestNonZeroByte) {
    EXPECT_EQ(kvi::DeepestPort(0x0102030000000000), 3u);
    EXPECT_EQ(kvi::DeepestPort(0x0100000000000000), 1u);
    EXPECT_EQ(kvi::DeepestPort(0), 0u);
}

}  // namespace
