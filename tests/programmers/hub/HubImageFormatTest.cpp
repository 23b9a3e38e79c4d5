/*
 * Unit tests for HubImageFormat's static helpers and for HubImageView and MutableHubImageView, the
 * read and write views over an image buffer. Images come from HubImageBuilder, which lays out each
 * family independently, so each read checks the format code against a second layout. The tests
 * cover the following areas: family detection from chip tags at three places; per-family field
 * offsets; the header check byte and bank tags; the big-endian end-of-bank checksum; and the
 * bounds rules that turn any out-of-buffer read or write into kImageTooShort.
 */
#include "programmers/hub/HubImageFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "programmers/hub/HubImageView.h"
#include "support/HubImageBuilder.h"

namespace kvi {
namespace {

using testing_support::HubImageBuilder;

// Copies the characters with no terminator, so a seven-letter tag becomes exactly seven bytes.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// --- chip tag and family ---

struct TagCase {
    const char* tag;
    uint32_t offset;
    // Expected result; 7 is what both readers return when no family claims this tag at this place.
    int32_t family;
};

// Each tag is checked twice: placed in an image and read by the view, and passed straight to
// FamilyOfChipTag. The view must report the same family as the static helper. Family 0 tags count
// only at 435, family 5 tags count at 464 or 496, and the rest count only at 464. Matching is
// case-sensitive, and the QRB prefix is accepted only for 6869 and 5869.
TEST(HubImageFormatTest, FamilyFromEveryChipTagAtItsPlace) {
    const TagCase cases[] = {
        {"KVI5871", 435, 0}, {"KVI5895", 435, 0},
        {"KVI5801", 464, 1}, {"KVI5813", 464, 1},
        {"KVI5826", 464, 2}, {"KVI5839", 464, 2}, {"KVI5842", 464, 2}, {"KVI5857", 464, 2},
        {"KVI5917", 464, 2},
        {"KVI6869", 464, 3}, {"QRB6869", 464, 3}, {"KVI5869", 464, 3}, {"QRB5869", 464, 3},
        {"KVI5906", 464, 4},
        {"KVI5924", 464, 5}, {"KVI5924", 496, 5},
        // A tag counts only where its family keeps it.
        {"KVI5871", 464, 7}, {"KVI5826", 435, 7}, {"KVI5906", 496, 7}, {"KVI5826", 496, 7},
        {"KVI1234", 464, 7}, {"kvi5924", 464, 7}, {"QRB5924", 464, 7},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " at " + std::to_string(c.offset));
        std::vector<uint8_t> image = HubImageBuilder(7).ChipTag(c.tag, c.offset).Build();
        EXPECT_EQ(HubImageView(image).Family(), c.family);
        EXPECT_EQ(HubImageFormat::FamilyOfChipTag(c.tag, c.offset), c.family);
    }
}

// Each builder family writes its own tag at its usual place, and Set then adds a competing tag.
// The family read back shows which place is consulted first.
TEST(HubImageFormatTest, ChipTagPlacesAreTestedAt464Then435Then496) {
    // 464 before 435.
    std::vector<uint8_t> image = HubImageBuilder(0).Set(464, Bytes("KVI5826")).Build();
    EXPECT_EQ(HubImageView(image).Family(), 2);
    // 464 decides whatever stands at 496.
    image = HubImageBuilder(5).Set(496, Bytes("KVI5924")).Build();
    EXPECT_EQ(HubImageView(image).Family(), 5);
    // A family 4 tag at 464 wins over a family 5 tag at 496, so 496 is consulted only when 464
    // holds no known tag.
    image = HubImageBuilder(4).Set(496, Bytes("KVI5924")).Build();
    EXPECT_EQ(HubImageView(image).Family(), 4);
    // 435 before 496.
    image = HubImageBuilder(0).Set(496, Bytes("KVI5924")).Build();
    EXPECT_EQ(HubImageView(image).Family(), 0);
    // No tag anywhere.
    image = HubImageBuilder(7).Build();
    EXPECT_EQ(HubImageView(image).Family(), kHubFamilyUnknown);
}

TEST(HubImageFormatTest, ChipTagPlacesBeyondTheBufferNameNoFamily) {
    // The seven-byte tag at 464 needs 471 bytes, so 470 cuts it off. The family 0 tag at 435 needs
    // only 442 bytes and still decides.
    std::vector<uint8_t> image = HubImageBuilder(0).Set(464, Bytes("KVI5826")).TruncateTo(470).Build();
    EXPECT_EQ(HubImageView(image).Family(), 0);  // 464 is cut, 435 still whole
    // At 441 bytes the tag at 435 is one byte short as well, and an empty buffer likewise yields
    // no family.
    image.resize(441);
    EXPECT_EQ(HubImageView(image).Family(), kHubFamilyUnknown);
    EXPECT_EQ(HubImageView({}).Family(), kHubFamilyUnknown);
}

// --- places of the family-dependent fields ---

struct LayoutCase {
    int32_t family;
    uint8_t marker;
    uint32_t stringBlock, toolBlock, containerId, serialDescriptor;
    // Empty for layouts that have no bonding byte (families 0, 1 and 4, and 7).
    std::optional<uint32_t> bonding;
};

// Family 7 falls back to the same offsets as family 4. For family 5 the marker chooses between two
// layouts: 0xA5 gives the lower one, and both 0xAA and 0x55 give the higher one.
TEST(HubImageFormatTest, LayoutByFamilyAndMarker) {
    const LayoutCase cases[] = {
        {0, 0x55, 506, 538, 419, 384, std::nullopt},
        {1, 0x55, 544, 576, 448, 384, std::nullopt},
        {2, 0xAA, 544, 576, 448, 384, 280},
        {3, 0x55, 576, 608, 448, 384, 280},
        {4, 0xA5, 544, 576, 448, 384, std::nullopt},
        {5, 0xA5, 480, 512, 448, 416, 272},
        {5, 0xAA, 592, 624, 480, 416, 280},
        {5, 0x55, 592, 624, 480, 416, 280},
        {7, 0xA5, 544, 576, 448, 384, std::nullopt},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE("family " + std::to_string(c.family) + " marker " + std::to_string(c.marker));
        HubImageLayout layout = HubImageFormat::Layout(c.family, c.marker);
        EXPECT_EQ(layout.stringBlock, c.stringBlock);
        EXPECT_EQ(layout.toolBlock, c.toolBlock);
        EXPECT_EQ(layout.containerId, c.containerId);
        EXPECT_EQ(layout.serialDescriptor, c.serialDescriptor);
        EXPECT_EQ(layout.bondingByte, c.bonding);
    }
}

// Every family's image, as the builder lays it out independently, reads back field by field.
TEST(HubImageFormatTest, FieldsReadBackFromEachFamilysImage) {
    struct Case {
        int family;
        std::optional<uint8_t> marker;
    };
    // Family 5 is built once with the builder's default marker and once with 0xA5, so both of its
    // layouts are read back.
    const Case cases[] = {{0, {}}, {1, {}}, {2, {}}, {3, {}}, {4, {}}, {5, {}}, {5, 0xA5}, {7, {}}};
    const HubImageBuilder::Guid guid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (const Case& c : cases) {
        SCOPED_TRACE("family " + std::to_string(c.family));
        HubImageBuilder builder(c.family);
        builder.Version(0xA1B2).ContainerId(guid).BondingByte(0x5C).OptionByte(0x35).SerialNumber("SN01");
        if (c.marker) builder.SerialMarker(*c.marker);
        std::vector<uint8_t> image = builder.Build();
        HubImageView view(image);

        ASSERT_EQ(view.Family(), c.family);
        uint32_t size = 0;
        ASSERT_EQ(view.SizeFromHeader(size), kOk);
        EXPECT_EQ(size, builder.Size());
        uint16_t version = 0;
        ASSERT_EQ(view.Version(version), kOk);
        EXPECT_EQ(version, 0xA1B2);

        HubImageLayout layout;
        // Layout with the image reads the family 5 marker from the image, so it can fail on a
        // short buffer, unlike HubImageFormat::Layout.
        ASSERT_EQ(view.Layout(c.family, layout), kOk);
        EXPECT_EQ(layout.stringBlock, builder.StringBlock());
        EXPECT_EQ(layout.toolBlock, builder.ToolBlock());
        EXPECT_EQ(layout.serialDescriptor, builder.SerialDescriptorOffset());
        std::array<uint8_t, 16> id{};
        ASSERT_EQ(view.ContainerId(layout, id), kOk);
        EXPECT_EQ(id, guid);
        ASSERT_EQ(layout.bondingByte.has_value(), builder.BondingOffset().has_value());
        if (layout.bondingByte) {
            uint8_t bonding = 0;
            ASSERT_EQ(view.ReadByte(*layout.bondingByte, bonding), kOk);
            EXPECT_EQ(bonding, 0x5C);
        }
        bool valid = false;
        ASSERT_EQ(view.StringBlockValid(layout, valid), kOk);
        EXPECT_TRUE(valid);
        uint8_t option = 0;
        // OptionByte takes the bank size, not a fixed offset, since the option byte sits just
        // before the two checksum bytes.
        ASSERT_EQ(view.OptionByte(size, option), kOk);
        EXPECT_EQ(option, 0x35);
        std::string descriptor;
        ASSERT_EQ(view.ReadText(layout.serialDescriptor, 5, descriptor), kOk);
        EXPECT_EQ(descriptor, "\x0A" "SN01");
        // Component type 0 is the hub image, whose bank tag BankTag(0) names.
        EXPECT_EQ(view.CheckHeader(0, c.family), kOk);
        bool matches = false;
        ASSERT_EQ(view.ChecksumMatches(size, matches), kOk);
        EXPECT_TRUE(matches);
    }
}

// The family 5 marker sits at byte 256, which is why overwriting image[256] switches the layout.
TEST(HubImageFormatTest, FamilyFiveMarkerReadFromTheImage) {
    std::vector<uint8_t> image = HubImageBuilder(5).SerialMarker(0xA5).Build();
    HubImageLayout layout;
    ASSERT_EQ(HubImageView(image).Layout(5, layout), kOk);
    EXPECT_EQ(layout, HubImageFormat::Layout(5, 0xA5));
    image[256] = 0xAA;
    ASSERT_EQ(HubImageView(image).Layout(5, layout), kOk);
    EXPECT_EQ(layout, HubImageFormat::Layout(5, 0xAA));
    // Only family 5 needs the marker.
    image.resize(256);
    EXPECT_EQ(HubImageView(image).Layout(5, layout), kImageTooShort);
    EXPECT_EQ(HubImageView(image).Layout(3, layout), kOk);
}

// Bytes stringBlock through stringBlock+27 must lie in 0x20..0x40 inclusive, so 0x1F and 0x41
// ('A') fail and both bounds pass. From stringBlock+28 on, any value is accepted, as 'Z' at +28
// and 0x00 at +31 show.
TEST(HubImageFormatTest, StringBlockValidOnlyWithin0x20To0x40) {
    HubImageLayout layout = HubImageFormat::Layout(2, 0);
    const uint32_t s = layout.stringBlock;
    struct Case {
        uint32_t offset;
        uint8_t value;
        bool valid;
    };
    const Case cases[] = {
        {s + 5, 'A', false}, {s, 0x1F, false}, {s + 27, 0x41, false}, {s + 3, 0x40, true},
        {s + 3, 0x20, true}, {s + 28, 'Z', true}, {s + 31, 0x00, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " value " + std::to_string(c.value));
        std::vector<uint8_t> image = HubImageBuilder(2).Set(c.offset, {c.value}).Build();
        // Starts at the opposite of the expected answer, so the test fails unless StringBlockValid
        // actually writes the flag.
        bool valid = !c.valid;
        ASSERT_EQ(HubImageView(image).StringBlockValid(layout, valid), kOk);
        EXPECT_EQ(valid, c.valid);
    }
}

// --- header check byte ---

TEST(HubImageFormatTest, CheckByteOfEachTag) {
    struct Case {
        const char* tag;
        uint8_t k;
    };
    // k is the fixed amount each tag adds to the size byte. The sum is truncated to eight bits, so
    // for XROM 0xF0 + 0x9B gives 0x8B.
    const Case cases[] = {{"XROM", 0x9B}, {"PRDY", 0x94}, {"HOST", 0x93}, {"RDSD", 0x82}, {"RDSC", 0x81}};
    for (int type = 0; type < 5; ++type) {
        const Case& c = cases[type];
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(HubImageFormat::BankTag(type), c.tag);
        std::array<uint8_t, 4> tag = {uint8_t(c.tag[0]), uint8_t(c.tag[1]), uint8_t(c.tag[2]), uint8_t(c.tag[3])};
        for (uint8_t sizeByte : {0x00, 0x20, 0xF0}) {
            EXPECT_EQ(HubImageFormat::CheckByte(sizeByte, tag), uint8_t(sizeByte + c.k));
        }
    }
    // Types outside 0..4 have no tag and yield an empty string.
    EXPECT_EQ(HubImageFormat::BankTag(5), "");
    EXPECT_EQ(HubImageFormat::BankTag(-1), "");
}

TEST(HubImageFormatTest, CheckByteOfA32KbHubImage) {
    // A 32 KB image stores 0x20 as its size byte at 251. The check byte at 250 is 0x20 + 0x9B =
    // 0xBB, where 0x9B is the constant of type 0's tag XROM.
    std::vector<uint8_t> image = HubImageBuilder(4).SizeKb(32).Build();
    EXPECT_EQ(image[251], 0x20);
    EXPECT_EQ(image[250], 0xBB);
    EXPECT_EQ(HubImageView(image).CheckHeaderByte(), kOk);
    image[251] = 0x21;
    EXPECT_EQ(HubImageView(image).CheckHeaderByte(), kImageCheckByteWrong);
    // Only families 4 and 5 enforce the check byte in CheckHeader. The other families accept the
    // same corrupted byte.
    EXPECT_EQ(HubImageView(image).CheckHeader(0, 4), kImageCheckByteWrong);
    EXPECT_EQ(HubImageView(image).CheckHeader(0, 5), kImageCheckByteWrong);
    for (int32_t family : {0, 1, 2, 3, 7}) EXPECT_EQ(HubImageView(image).CheckHeader(0, family), kOk);
}

// --- valid and broken images, read the way the programs read them: header, then the checksum
// over the size the header gives ---

struct ImageCase {
    const char* name;
    std::function<HubImageBuilder()> build;
    // Index passed to CheckHeader, naming which bank tag the image must carry: 0 for XROM, 1 for
    // PRDY and 4 for RDSC, with 5 having no tag.
    int32_t componentType;
    Result header;          // CheckHeader with the image's own family
    Result checksum;        // ChecksumMatches over the header's size
    // Expected comparison result, staying false wherever the checksum step is refused or never
    // reached.
    bool matches;
};

// Header and checksum outcomes are independent: a bad check byte or tag leaves the checksum valid,
// and a bad checksum leaves the header valid. Only truncation inside the first 256 bytes breaks
// both. Data past the header's size is ignored, while a size of 0, a size beyond the data, or data
// one byte short makes the checksum step report kImageTooShort.
TEST(HubImageFormatTest, ValidAndBrokenImages) {
    const ImageCase cases[] = {
        {"family 0", [] { return HubImageBuilder(0); }, 0, kOk, kOk, true},
        {"family 1", [] { return HubImageBuilder(1); }, 0, kOk, kOk, true},
        {"family 2", [] { return HubImageBuilder(2); }, 0, kOk, kOk, true},
        {"family 3", [] { return HubImageBuilder(3); }, 0, kOk, kOk, true},
        {"family 4", [] { return HubImageBuilder(4); }, 0, kOk, kOk, true},
        {"family 5", [] { return HubImageBuilder(5); }, 0, kOk, kOk, true},
        {"PD image", [] { return HubImageBuilder(4).BankTag("PRDY").SizeKb(40); }, 1, kOk, kOk, true},
        {"SIM image", [] { return HubImageBuilder(4).BankTag("RDSC").SizeKb(24); }, 4, kOk, kOk, true},
        {"longer than its size", [] { return HubImageBuilder(5).DataLength(0x10000); }, 0, kOk, kOk, true},
        {"check byte family 4", [] { return HubImageBuilder(4).WrongCheckByte(); }, 0,
         kImageCheckByteWrong, kOk, true},
        {"check byte family 5", [] { return HubImageBuilder(5).WrongCheckByte(); }, 0,
         kImageCheckByteWrong, kOk, true},
        {"check byte family 3 unused", [] { return HubImageBuilder(3).WrongCheckByte(); }, 0, kOk, kOk, true},
        {"checksum", [] { return HubImageBuilder(2).WrongChecksum(); }, 0, kOk, kOk, false},
        {"checksum family 5", [] { return HubImageBuilder(5).WrongChecksum(); }, 0, kOk, kOk, false},
        {"wrong tag", [] { return HubImageBuilder(2).BankTag("XR0M"); }, 0, kImageInvalid, kOk, true},
        {"PD tag as hub", [] { return HubImageBuilder(4).BankTag("PRDY"); }, 0, kImageInvalid, kOk, true},
        {"hub tag as PD", [] { return HubImageBuilder(4); }, 1, kImageInvalid, kOk, true},
        {"type without a tag", [] { return HubImageBuilder(4); }, 5, kImageInvalid, kOk, true},
        {"size field 0", [] { return HubImageBuilder(4).SizeKb(0).DataLength(0x8000); }, 0, kOk,
         kImageTooShort, false},
        {"size larger than data", [] { return HubImageBuilder(4).SizeKb(64).DataLength(0x8000); }, 0, kOk,
         kImageTooShort, false},
        {"truncated by one", [] { return HubImageBuilder(4).TruncateTo(0x8000 - 1); }, 0, kOk, kImageTooShort,
         false},
        {"truncated in the header", [] { return HubImageBuilder(4).TruncateTo(255); }, 0, kImageTooShort,
         kImageTooShort, false},
        {"truncated before the size", [] { return HubImageBuilder(4).TruncateTo(251); }, 0, kImageTooShort,
         kImageTooShort, false},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = c.build().Build();
        HubImageView view(image);
        EXPECT_EQ(view.CheckHeader(c.componentType, view.Family()), c.header);

        uint32_t size = 0;
        bool matches = false;
        Result r = view.SizeFromHeader(size);
        // Mirrors how callers read an image: the checksum is computed only over the size the
        // header gives, so a failed size read skips it and leaves matches false.
        if (Succeeded(r)) r = view.ChecksumMatches(size, matches);
        EXPECT_EQ(r, c.checksum);
        EXPECT_EQ(matches, c.matches);
    }
}

// --- checksum ---

TEST(HubImageFormatTest, ChecksumBigEndianInTheLastTwoBytes) {
    HubImageBuilder builder(4);
    std::vector<uint8_t> image = builder.Build();
    // The checksum sums bytes 0..size-3 and stores the 16-bit result high byte first at size-2,
    // then low byte at size-1.
    const uint32_t size = static_cast<uint32_t>(builder.Size());
    const uint16_t sum = HubImageBuilder::Sum(image, size - 2);
    // Needs two different bytes so that swapping them below changes the stored value and must
    // break the match.
    ASSERT_NE(sum >> 8, sum & 0xFF);
    EXPECT_EQ(image[size - 2], sum >> 8);
    EXPECT_EQ(image[size - 1], sum & 0xFF);

    HubImageView view(image);
    uint16_t computed = 0, stored = 0;
    ASSERT_EQ(view.Checksum(size, computed), kOk);
    ASSERT_EQ(view.StoredChecksum(size, stored), kOk);
    EXPECT_EQ(computed, sum);
    EXPECT_EQ(stored, sum);

    std::swap(image[size - 2], image[size - 1]);
    bool matches = true;
    ASSERT_EQ(HubImageView(image).ChecksumMatches(size, matches), kOk);
    EXPECT_FALSE(matches);

    // Clears the field first, so StoreChecksum must rewrite both bytes rather than leave them in
    // place.
    image[size - 2] = image[size - 1] = 0;
    ASSERT_EQ(MutableHubImageView(image).StoreChecksum(size), kOk);
    EXPECT_EQ(image[size - 2], sum >> 8);
    EXPECT_EQ(image[size - 1], sum & 0xFF);
}

TEST(HubImageFormatTest, ChecksumCoversExactlyThePrecedingBytes) {
    // Two banks back to back: the first bank's checksum ignores everything after it.
    HubImageBuilder builder(5);
    // Takes the bank size before DataLength doubles the buffer, so size still marks the end of the
    // first bank.
    const uint32_t size = static_cast<uint32_t>(builder.Size());
    std::vector<uint8_t> image = builder.DataLength(2 * size).Build();
    auto matches = [&] {
        bool m = false;
        EXPECT_EQ(HubImageView(image).ChecksumMatches(size, m), kOk);
        return m;
    };
    ASSERT_TRUE(matches());
    // image[size] is the first byte after the bank, and the last byte belongs to the second half.
    // Changing either leaves the first bank's checksum intact.
    image[size] ^= 0xFF;
    image.back() ^= 0xFF;
    EXPECT_TRUE(matches());
    // size-3 is the last byte summed, since the two checksum bytes themselves are excluded.
    image[size - 3] ^= 0x01;  // the last summed byte
    EXPECT_FALSE(matches());
    image[size - 3] ^= 0x01;
    image[0] ^= 0x80;  // the first one
    EXPECT_FALSE(matches());
    image[0] ^= 0x80;

    // Whatever stands in the field, storing gives the same bytes: the field is not summed.
    std::vector<uint8_t> again = image;
    again[size - 2] = 0xFF;
    again[size - 1] = 0xFF;
    ASSERT_EQ(MutableHubImageView(again).StoreChecksum(size), kOk);
    EXPECT_EQ(again, image);
}

// --- bounds ---

struct BoundsCase {
    const char* name;
    // One more than the field's last byte. SIZE_MAX marks an offset no buffer can reach, so only
    // the short cases run.
    size_t needed;  // the shortest buffer holding the field
    std::function<Result(const HubImageView&)> read;
};

TEST(HubImageFormatTest, FieldsBeyondTheBufferAreTooShort) {
    const HubImageLayout family2 = HubImageFormat::Layout(2, 0);
    const BoundsCase cases[] = {
        {"size", 252, [](const HubImageView& v) { uint32_t x; return v.SizeFromHeader(x); }},
        {"version", 272, [](const HubImageView& v) { uint16_t x; return v.Version(x); }},
        {"bank tag", 256, [](const HubImageView& v) { std::string x; return v.BankTag(x); }},
        {"check byte", 256, [](const HubImageView& v) { return v.CheckHeaderByte(); }},
        {"header", 256, [](const HubImageView& v) { return v.CheckHeader(0, 2); }},
        {"tag check", 256, [](const HubImageView& v) { return v.CheckTag(0); }},
        {"serial marker", 257, [](const HubImageView& v) { uint8_t x; return v.SerialMarker(x); }},
        {"chip tag", 471, [](const HubImageView& v) { std::string x; return v.ChipTag(464, x); }},
        {"container ID", 464,
         [&](const HubImageView& v) { std::array<uint8_t, 16> x; return v.ContainerId(family2, x); }},
        {"string block", 576, [&](const HubImageView& v) { bool x; return v.StringBlockValid(family2, x); }},
        {"option byte", 0x6000, [](const HubImageView& v) { uint8_t x; return v.OptionByte(0x6000, x); }},
        {"checksum", 0x6000, [](const HubImageView& v) { uint16_t x; return v.Checksum(0x6000, x); }},
        {"stored checksum", 0x6000, [](const HubImageView& v) { uint16_t x; return v.StoredChecksum(0x6000, x); }},
        {"byte at the top", SIZE_MAX, [](const HubImageView& v) { uint8_t x; return v.ReadByte(0xFFFFFFFF, x); }},
        {"u16 at the top", SIZE_MAX, [](const HubImageView& v) { uint16_t x; return v.ReadU16(0xFFFFFFFF, x); }},
    };
    const std::vector<uint8_t> full = HubImageBuilder(2).Build();
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A buffer exactly as long as the field must not be too short. Another error such as a
        // wrong tag is allowed, since only the bounds are under test.
        if (c.needed <= full.size()) {
            std::vector<uint8_t> exact(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.needed));
            EXPECT_NE(c.read(HubImageView(exact)), kImageTooShort);
        }
        // The needed lengths are never 0, so subtracting 1 cannot underflow. For the SIZE_MAX
        // cases this yields the whole image minus one byte.
        size_t shortLength = std::min(c.needed, full.size()) - 1;
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(shortLength));
        EXPECT_EQ(c.read(HubImageView(cut)), kImageTooShort);
        EXPECT_EQ(c.read(HubImageView({})), kImageTooShort);
    }
}

TEST(HubImageFormatTest, SizesTooSmallForTheEndFieldsAreRefused) {
    std::vector<uint8_t> image(16, 0x11);
    HubImageView view(image);
    uint8_t option = 0;
    uint16_t sum = 0;
    bool matches = true;
    // With the option byte at size-3, a size of 3 puts it at byte 0, and anything smaller has no
    // room for it.
    EXPECT_EQ(view.OptionByte(2, option), kImageTooShort);
    EXPECT_EQ(view.OptionByte(3, option), kOk);
    EXPECT_EQ(view.Checksum(1, sum), kImageTooShort);
    EXPECT_EQ(view.ChecksumMatches(0, matches), kImageTooShort);
    // A size of 17 over a 16-byte buffer would put the checksum's last byte one past the end.
    EXPECT_EQ(view.StoredChecksum(17, sum), kImageTooShort);
}

TEST(HubImageFormatTest, RefusedWritesChangeNothing) {
    std::vector<uint8_t> image(300, 0x11);
    const std::vector<uint8_t> before = image;
    MutableHubImageView view(image);
    const std::vector<uint8_t> data(16, 0xAB);
    // 290 + 16 = 306 overruns the 300-byte buffer. 0xFFFFFFF8 + 16 wraps to 8 in 32 bits yet must
    // be refused too.
    EXPECT_EQ(view.WriteBytes(290, data), kImageTooShort);
    EXPECT_EQ(view.WriteBytes(0xFFFFFFF8, data), kImageTooShort);
    EXPECT_EQ(view.WriteByte(300, 0), kImageTooShort);
    EXPECT_EQ(view.WriteOptionByte(301, 0), kImageTooShort);
    EXPECT_EQ(view.WriteOptionByte(2, 0), kImageTooShort);
    EXPECT_EQ(view.StoreChecksum(301), kImageTooShort);
    EXPECT_EQ(view.StoreChecksum(1), kImageTooShort);
    // None of the refused calls may change even part of the buffer.
    EXPECT_EQ(image, before);

    // 284 + 16 = 300 ends exactly at the buffer's end, so the write is accepted and reaches byte
    // 299.
    EXPECT_EQ(view.WriteBytes(284, data), kOk);
    EXPECT_EQ(image[299], 0xAB);
    // The option byte goes to size-3, so a size of 300 writes index 297.
    EXPECT_EQ(view.WriteOptionByte(300, 0x70), kOk);
    EXPECT_EQ(image[297], 0x70);
}

}  // namespace
}  // namespace kvi
