/*
 * Tests two raw-byte walks, each reporting Found, NotFound or Malformed: the container ID in a BOS
 * descriptor set, and the packed class of the first interface with a class in a configuration
 * descriptor.
 */
#include "usb/DescriptorWalk.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using kvi::WalkResult;

// A BOS header, a USB 2.0 extension and a container ID capability (bytes 1..16).
std::vector<uint8_t> Bos() {
    // The header has length 5, type 0x0F, a total of 32 and two capabilities. A 7-byte USB 2.0
    // extension (capability type 2) follows at byte 5, then a 20-byte container ID capability
    // (type 4) at byte 12 whose ID is bytes 16 to 31.
    std::vector<uint8_t> b = {5, 0x0F, 32, 0, 2, 7, 0x10, 2, 2, 0, 0, 0, 20, 0x10, 4, 0};
    for (uint8_t i = 1; i <= 16; ++i) b.push_back(i);
    return b;
}

TEST(DescriptorWalkTest, FindsTheContainerIdWithinTheBytesThatArrived) {
    struct Case {
        const char* what;
        size_t at;  // byte to change; past the end: none
        uint8_t value;
        size_t keep;  // bytes that arrived
        WalkResult result;
    };
    const Case cases[] = {
        {"well formed", 99, 0, 32, WalkResult::Found},
        {"no container ID among the capabilities", 4, 1, 32, WalkResult::NotFound},
        {"no capabilities", 4, 0, 5, WalkResult::NotFound},
        {"not a BOS descriptor", 1, 2, 32, WalkResult::Malformed},
        {"header shorter than a BOS header", 0, 4, 32, WalkResult::Malformed},
        {"header longer than the set", 0, 33, 32, WalkResult::Malformed},
        {"capability of length 0", 5, 0, 32, WalkResult::Malformed},
        {"capability running past the end", 5, 28, 32, WalkResult::Malformed},
        {"container ID capability too short", 12, 19, 32, WalkResult::Malformed},
        {"container ID cut off", 99, 0, 31, WalkResult::Malformed},
        {"more capabilities than bytes", 4, 3, 12, WalkResult::Malformed},
        {"only part of the header", 99, 0, 4, WalkResult::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bos = Bos();
        // The change comes before the cut. For example, "no capabilities" keeps just the 5-byte
        // header with a count of 0, which gives NotFound even though its total-length field still
        // says 32.
        if (c.at < bos.size()) bos[c.at] = c.value;
        bos.resize(c.keep);
        std::array<uint8_t, 16> id;
        id.fill(0xEE);
        EXPECT_EQ(kvi::ContainerIdFromBos(bos, id), c.result);
        // The 0xEE fill shows the ID is written only on Found, and the values 1 and 16 at its two
        // ends show it is copied in order.
        EXPECT_EQ(id[0], c.result == WalkResult::Found ? 1 : 0xEE);
        if (c.result == WalkResult::Found) {
            EXPECT_EQ(id[15], 16);
        }
    }
}

TEST(DescriptorWalkTest, TakesTheFirstInterfaceWithAClass) {
    const std::vector<uint8_t> config = {9, 2, 34, 0, 2, 1, 0, 0x80, 50,
                                         9, 4, 0, 0, 1, 0, 1, 2, 0,        // class 0
                                         7, 5, 0x81, 3, 8, 0, 10,
                                         9, 4, 1, 0, 1, 0x08, 0x06, 0x50, 0};
    uint32_t value = 0;
    EXPECT_EQ(kvi::FirstInterfaceClass(config, value), WalkResult::Found);
    // The value is packed as protocol << 16 | subclass << 8 | class from the second interface
    // (class 0x08, subclass 0x06, protocol 0x50), since the first interface has class 0.
    EXPECT_EQ(value, 0x500608u);

    std::vector<uint8_t> allZero = config;
    // Byte 30 is the second interface's class. When no interface holds a class, the last
    // interface's packed value is reported.
    allZero[30] = 0;
    EXPECT_EQ(kvi::FirstInterfaceClass(allZero, value), WalkResult::Found);
    EXPECT_EQ(value, 0x500600u);  // the last interface

    std::vector<uint8_t> broken = config;
    broken[18] = 0;  // the endpoint's length
    value = 7;
    EXPECT_EQ(kvi::FirstInterfaceClass(broken, value), WalkResult::Malformed);
    broken = config;
    broken.resize(30);  // the second interface cut off
    EXPECT_EQ(kvi::FirstInterfaceClass(broken, value), WalkResult::Malformed);
    // A malformed walk leaves the output as it was.
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(kvi::FirstInterfaceClass(std::vector<uint8_t>(config.begin(), config.begin() + 9), value),
              WalkResult::NotFound);
}

}  // namespace
