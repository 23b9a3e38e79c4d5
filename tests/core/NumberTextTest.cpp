/*
 * Checks ParseUnsigned32 against a table of text, base and expected value. Leading blanks and a
 * sign are accepted, reading stops at the first character that is not a digit of the base,
 * negative values wrap modulo 2^32, and any magnitude above 32 bits gives 0xFFFFFFFF whatever its
 * sign.
 */
#include "core/NumberText.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* text;
    int base;
    uint32_t value;
};

TEST(NumberTextTest, ReadsAsA32BitStrtoul) {
    const Case cases[] = {
        {"", 10, 0},          {"12", 10, 12},        {"  +12", 10, 12},    {"12ab", 10, 12},
        {"ab", 10, 0},        {"-1", 10, 0xFFFFFFFFu}, {"-2", 10, 0xFFFFFFFEu}, {"4294967295", 10, 0xFFFFFFFFu},
        {"4294967296", 10, 0xFFFFFFFFu}, {"99999999999999999999999", 10, 0xFFFFFFFFu},
        {"-4294967296", 10, 0xFFFFFFFFu}, {"0x1F", 16, 0x1F}, {"1f", 16, 0x1F},  {"0X80010001", 16, 0x80010001u},
        {"0x", 16, 0},        {"0xg", 16, 0},        {"-0x10", 16, 0xFFFFFFF0u}, {"100000000", 16, 0xFFFFFFFFu},
        {"0x10", 10, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseUnsigned32(c.text, c.base), c.value) << c.text << " base " << c.base;
    // A null pointer reads as zero rather than failing.
    EXPECT_EQ(ParseUnsigned32(nullptr, 10), 0u);
}

}  // namespace
