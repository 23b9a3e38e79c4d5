/*
 * Tests a 16-bit additive checksum over hub images. Sum adds the bytes to an initial value modulo
 * 0x10000. Store writes the sum of all but the last two bytes into those two bytes, high byte
 * first, and ReadStored reads them back. Matches compares the stored value with a fresh sum.
 * Images under two bytes are refused by Compute, ReadStored and Store, are left unchanged, and
 * never match.
 */
#include "engine/HubImageChecksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kvi {
namespace {

TEST(HubImageChecksumTest, SumWrapsAndStartsFromInitial) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    // 'a' + 'b' + 'c' = 97 + 98 + 99 = 294 = 0x0126.
    EXPECT_EQ(HubImageChecksum::Sum(abc, 3), 0x0126);
    EXPECT_EQ(HubImageChecksum::Sum(abc, 0, 0x1234), 0x1234);
    // A null pointer adds nothing even with a nonzero length, so the initial value comes back.
    EXPECT_EQ(HubImageChecksum::Sum(nullptr, 10, 0x00AB), 0x00AB);
    std::vector<uint8_t> ff(300, 0xFF);  // 76500 = 0x12AD4
    EXPECT_EQ(HubImageChecksum::Sum(ff), 0x2AD4);
    // 0xFFFF + 0x0126 = 0x10125, and only the low 16 bits remain.
    EXPECT_EQ(HubImageChecksum::Sum(abc, 3, 0xFFFF), 0x0125);
}

TEST(HubImageChecksumTest, StoredBigEndianOverThePrecedingBytes) {
    std::vector<uint8_t> image = {0x01, 0x02, 0x03, 0xEE, 0xEE};
    ASSERT_EQ(HubImageChecksum::Store(image), kOk);
    // 1 + 2 + 3 = 6 lands in the last two bytes as 00 06.
    EXPECT_EQ(image, (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x00, 0x06}));
    EXPECT_TRUE(HubImageChecksum::Matches(image));

    std::vector<uint8_t> big(0x200, 0xFF);  // sum of 0x1FE bytes of 0xFF = 0x1FC02
    ASSERT_EQ(HubImageChecksum::Store(big), kOk);
    EXPECT_EQ(big[0x1FE], 0xFC);
    EXPECT_EQ(big[0x1FF], 0x02);
    uint16_t stored = 0;
    ASSERT_EQ(HubImageChecksum::ReadStored(big, stored), kOk);
    EXPECT_EQ(stored, 0xFC02);

    std::swap(big[0x1FE], big[0x1FF]);  // the same sum stored little-endian is wrong
    EXPECT_FALSE(HubImageChecksum::Matches(big));
}

TEST(HubImageChecksumTest, ImagesShorterThanTheFieldAreRefused) {
    std::vector<uint8_t> one = {0x42};
    uint16_t value = 0x5555;
    EXPECT_EQ(HubImageChecksum::Compute(one, value), kImageTooShort);
    EXPECT_EQ(HubImageChecksum::ReadStored(one, value), kImageTooShort);
    EXPECT_EQ(HubImageChecksum::Store(one), kImageTooShort);
    EXPECT_EQ(value, 0x5555);
    EXPECT_EQ(one, std::vector<uint8_t>{0x42});
    EXPECT_FALSE(HubImageChecksum::Matches(one));
    // An empty image is refused the same way as a one-byte image.
    EXPECT_FALSE(HubImageChecksum::Matches({}));

    std::vector<uint8_t> fieldOnly = {0x00, 0x00};  // nothing before the field: sum 0
    EXPECT_TRUE(HubImageChecksum::Matches(fieldOnly));
}

}  // namespace
}  // namespace kvi
