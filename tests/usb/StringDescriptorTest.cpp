/*
 * Feeds raw USB string descriptor replies to DecodeStringDescriptor and checks both the returned
 * StringReply and the fixed char field it fills. Good replies have each 16-bit character narrowed
 * to its low byte and a terminator added, while every malformed reply leaves the field all zero.
 * IsMalformed separates broken replies from empty or absent ones, and FixedText and SetFixedText
 * are checked on fields that may lack a terminator.
 */
#include "usb/StringDescriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "HubRecords.h"
#include "usb/FixedText.h"
#include "usb/HubStrings.h"

namespace {

using kvi::StringReply;
using usb_test::StringDescriptor;

TEST(StringDescriptorTest, NarrowsEachCharacterToItsLowByte) {
    // Byte 0 is the total length 10 and byte 1 the string type 3, followed by four two-byte
    // characters. The high byte 0x01 of 'V' is dropped.
    std::vector<uint8_t> reply = {10, 3, 'K', 0, 'V', 0x01, '3', 0, 0x7F, 0};
    char field[64];
    std::memset(field, 'x', sizeof field);
    EXPECT_EQ(kvi::DecodeStringDescriptor(reply, 64, field), StringReply::Ok);
    EXPECT_EQ(std::string(field, 5), std::string("KV3\x7F\0", 5));
    // The field's last byte, filled with 'x' before the call, ends up zero.
    EXPECT_EQ(field[63], '\0');
}

// A descriptor longer than the request arrives cut to the request; the characters that arrived
// are taken and a terminator follows.
TEST(StringDescriptorTest, DescriptorLongerThanTheRequestKeepsWhatArrived) {
    std::vector<uint8_t> reply = StringDescriptor(std::string(40, 'a'));
    // Forty characters make a 2 + 80 = 82-byte descriptor. Cut to 64 bytes, it leaves (64 - 2) / 2
    // = 31 characters.
    ASSERT_EQ(reply[0], 82);
    reply.resize(64);
    char field[64];
    EXPECT_EQ(kvi::DecodeStringDescriptor(reply, 64, field), StringReply::Ok);
    EXPECT_EQ(kvi::FixedText(field), std::string(31, 'a'));
}

struct BadReply {
    const char* name;
    std::vector<uint8_t> reply;
    size_t requested;
    size_t fieldSize;
    StringReply expected;
};

void PrintTo(const BadReply& c, std::ostream* os) { *os << c.name; }

class MalformedDescriptorTest : public ::testing::TestWithParam<BadReply> {};

// Every answer that is not a well-formed string leaves the field empty, and none is read beyond
// the bytes that arrived (the sanitizers watch the exact-size reply buffers).
TEST_P(MalformedDescriptorTest, GivesAnErrorAndNoText) {
    const BadReply& bad = GetParam();
    // The field is prefilled with 'x' so that any byte the decoder does not clear shows up in the
    // comparison.
    std::vector<char> field(bad.fieldSize, 'x');
    EXPECT_EQ(kvi::DecodeStringDescriptor(bad.reply, bad.requested, field), bad.expected);
    EXPECT_EQ(std::string(field.begin(), field.end()), std::string(bad.fieldSize, '\0'));
}

// requested is the length asked of the device and fieldSize the size of the output buffer.
// MoreThanRequested has a length byte of 6 against a 4-byte request, and NoRoomForTerminator needs
// four characters plus a terminator in a 4-byte field.
const BadReply kBadReplies[] = {
    {"NothingArrived", {}, 64, 64, StringReply::NoReply},
    {"NoCharacters", {2, 3}, 64, 64, StringReply::Empty},
    {"HalfAHeader", {8}, 64, 64, StringReply::Truncated},
    {"LengthByteBeyondWhatArrived", {60, 3, 'a', 0, 'b', 0}, 64, 64, StringReply::Truncated},
    {"LengthByteFarBeyondTheRequest", {254, 3, 'a', 0, 'b', 0}, 64, 64, StringReply::Truncated},
    {"CutInsideTheData", {8, 3, 'a', 0, 'b'}, 64, 64, StringReply::Truncated},
    {"LengthByteZero", {0, 3, 'a', 0}, 64, 64, StringReply::BadLength},
    {"LengthByteOne", {1, 3, 'a', 0}, 64, 64, StringReply::BadLength},
    {"OddLength", {5, 3, 'a', 0, 'b'}, 64, 64, StringReply::BadLength},
    {"NotAStringDescriptor", {6, 1, 'a', 0, 'b', 0}, 64, 64, StringReply::WrongType},
    {"MoreThanRequested", {6, 3, 'a', 0, 'b', 0}, 4, 64, StringReply::Oversized},
    // Characters that would fill the field to its end leave no room for the terminator.
    {"NoRoomForTerminator", {10, 3, 'a', 0, 'b', 0, 'c', 0, 'd', 0}, 64, 4, StringReply::Oversized},
};

INSTANTIATE_TEST_SUITE_P(Replies, MalformedDescriptorTest, ::testing::ValuesIn(kBadReplies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StringDescriptorTest, OnlyBrokenAnswersCountAsMalformed) {
    EXPECT_FALSE(kvi::IsMalformed(StringReply::Ok));
    EXPECT_FALSE(kvi::IsMalformed(StringReply::NoReply));
    EXPECT_FALSE(kvi::IsMalformed(StringReply::Empty));
    for (StringReply reply : {StringReply::Truncated, StringReply::WrongType,
                              StringReply::BadLength, StringReply::Oversized})
        EXPECT_TRUE(kvi::IsMalformed(reply));
}

TEST(FixedTextTest, ReadingStopsAtTheEndOfAnUnterminatedField) {
    char field[8];
    std::memset(field, 'z', sizeof field);
    EXPECT_EQ(kvi::FixedText(field), "zzzzzzzz");
    // Ten characters do not fit in eight bytes, so the call returns false and keeps the first
    // seven plus a terminator.
    EXPECT_FALSE(kvi::SetFixedText(field, "0123456789"));
    EXPECT_EQ(kvi::FixedText(field), "0123456");
    EXPECT_TRUE(kvi::SetFixedText(field, "ab"));
    // SetFixedText also zeroes every byte after the text.
    EXPECT_EQ(std::string(field, 8), std::string("ab\0\0\0\0\0\0", 8));
}

}  // namespace
