// What an image was built for: the chip kind from its chip tag, and its description from the
// string blocks its kind places; bytes past the image never count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/Cisp.h"
#include "support/HubImageBuilder.h"

namespace {

using testing_support::HubImageBuilder;
using Bytes = std::vector<uint8_t>;

// The string's bytes without a terminating NUL.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// An image with no chip tag of its own and `bytes` at `offset`.
Bytes TaggedAt(size_t offset, const Bytes& bytes, uint8_t type = 0) {
    // The builder's unknown family gives the image no chip tag of its own, so only the bytes
    // placed here can name a kind.
    return HubImageBuilder(HubImageBuilder::kUnknownFamily).TypeByte(type).Set(offset, bytes).Build();
}

// One GetBinChipType call; length 0 means the whole image.
struct KindCase {
    const char* name;
    Bytes image;
    size_t length;  // 0: the whole image
    int kind;
};

TEST(ImageDescription, TheChipTagGivesTheKind) {
    // The seven letters followed by three NULs, built with an explicit length so that the NULs
    // stay in.
    const Bytes withNuls = Text(std::string("KVI5826\0\0\0", 10));
    // The tag is searched in a window: offset 467 still counts and 468 does not, and some tags are
    // found at 435 and 496. Type byte 0x80 changes KVI5826 from kind 7 to 9 and KVI5917 from 14 to
    // 15. A tag at 464 ends at byte 470, so a length of 470 cuts it and 471 keeps it.
    const KindCase cases[] = {
        {"Kvi5826ThenNuls", TaggedAt(464, withNuls), 0, 7},
        {"Kvi5826TypeC", TaggedAt(464, withNuls, 0x80), 0, 9},
        {"Kvi5801", TaggedAt(464, Text("KVI5801")), 0, 2},
        {"Kvi5813", TaggedAt(464, Text("KVI5813")), 0, 2},
        {"Kvi5857", TaggedAt(464, Text("KVI5857")), 0, 7},
        {"Qrb5869", TaggedAt(464, Text("QRB5869")), 0, 11},
        {"Kvi5906", TaggedAt(464, Text("KVI5906")), 0, 13},
        {"Kvi5917", TaggedAt(464, Text("KVI5917")), 0, 14},
        {"Kvi5917TypeC", TaggedAt(464, Text("KVI5917"), 0x80), 0, 15},
        {"Kvi5924", TaggedAt(464, Text("KVI5924")), 0, 16},
        {"LateInTheWindow", TaggedAt(467, Text("KVI5801")), 0, 2},
        {"PastTheWindow", TaggedAt(468, Text("KVI5801")), 0, CHIP_ID_UNKNOWN},
        {"Kvi5895At435", TaggedAt(435, Text("KVI5895")), 0, 12},
        {"Kvi5924At496", TaggedAt(496, Text("KVI5924")), 0, 16},
        {"TagCutByTheLength", TaggedAt(464, Text("KVI5826")), 470, CHIP_ID_UNKNOWN},
        {"TagJustInside", TaggedAt(464, Text("KVI5826")), 471, 7},
        {"NoTag", TaggedAt(464, Text("XYZ1234")), 0, CHIP_ID_UNKNOWN},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CISP::GetBinChipType(c.image.data(), c.length != 0 ? c.length : c.image.size()), c.kind);
    }
    // A null image with a nonzero length names no kind.
    EXPECT_EQ(CISP::GetBinChipType(nullptr, 1000), CHIP_ID_UNKNOWN);
}

struct LengthCase {
    const char* name;
    int family;
    std::string tag;
    size_t length;
    int result;
};

TEST(ImageDescription, AnImageShorterThanItsKindsBlocksIsRefused) {
    // GetBinInfo returns 1 only when the length covers the blocks of the tag's kind: 640 for kind
    // 7 (600 fails), 600 for kind 12 (569 fails), 721 for kind 11 and 671 for kind 16. The kind is
    // filled in even when the result is 0.
    const LengthCase cases[] = {
        {"Kind7At600", 2, "KVI5826", 600, 0},
        {"Kind7At640", 2, "KVI5826", 640, 1},
        {"Kind12At569", 0, "KVI5871", 569, 0},
        {"Kind12At600", 0, "KVI5871", 600, 1},
        {"Kind11At720", 3, "KVI6869", 720, 0},
        {"Kind11At721", 3, "KVI6869", 721, 1},
        {"Kind16At670", 5, "KVI5924", 670, 0},
        {"Kind16At671", 5, "KVI5924", 671, 1},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes image = HubImageBuilder(c.family).ChipTag(c.tag).Build();
        KvBinInfo info;
        EXPECT_EQ(CISP::GetBinInfo(image.data(), c.length, &info), c.result);
        EXPECT_NE(info.chipKind, CHIP_ID_UNKNOWN) << "the kind is known either way";
        EXPECT_EQ(info.stringInfoValid, c.result);
    }
    KvBinInfo info;
    // A null image is refused without reading any bytes.
    EXPECT_EQ(CISP::GetBinInfo(nullptr, 1000, &info), 0);
}

TEST(ImageDescription, TheStaticStringFillsTheToolStringFields) {
    // The static string is read as a version character, a 7-character mask ID, a 6-character mask
    // type, a 7-character running ID, a 6-character Field5, and Field6 padded with spaces to four
    // characters. The firmware and vendor strings are read one byte past 576 and 608.
    const Bytes image = HubImageBuilder(2)
                            .StaticString("3" "5826102" "644320" "5826001" "123456" "AB")
                            .TypeByte(0x12)
                            .BondingByte(0x40)
                            .Set(576 + 1, Text("FW NAM 202401311200 tail text.."))
                            .Set(608 + 1, Text("VENDOR STRING!"))
                            .Build();
    KvBinInfo info;
    ASSERT_EQ(CISP::GetBinInfo(image.data(), image.size(), &info), 1);
    EXPECT_EQ(info.chipKind, 7);
    EXPECT_EQ(info.stringInfoValid, 1) << "the letters lie past the 28 checked bytes";
    EXPECT_STREQ(info.StringInfo.StaticStr.Field6, "AB  ");
    EXPECT_EQ(info.StringInfo.Version, '3');
    EXPECT_STREQ(info.StringInfo.StaticStr.MaskID, "5826102");
    EXPECT_STREQ(info.StringInfo.StaticStr.MaskType, "644320");
    EXPECT_STREQ(info.StringInfo.StaticStr.RunningHubID, "5826001");
    EXPECT_STREQ(info.StringInfo.StaticStr.Field5, "123456");
    EXPECT_EQ(std::string(info.StringInfo.FirmwareStr, 31), "FW NAM 202401311200 tail text..");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.StringInfo.VendorStr), 14), "VENDOR STRING!");
    EXPECT_EQ(info.StringInfo.DynamicStr[0], 0) << "an image has no dynamic string";
    EXPECT_EQ(info.typeByte, 0x12);
    EXPECT_EQ(info.BondingOption, 0x40);
    // Kind 7 images are 0x6000 bytes, which is 24 KB.
    EXPECT_EQ(info.sizeKb, 24);
}

TEST(ImageDescription, StringsAreTakenOnlyWhenTheyHoldWhatTheyShould) {
    // The firmware string needs 12 digits at T + 8; the vendor string a version above '2'.
    const Bytes image = HubImageBuilder(2)
                            .StaticString("2" "5826102" "644320" "5826001")
                            .Set(576 + 1, Text("FW NAME 2024013112x0"))
                            .Set(608 + 1, Text("VENDOR STRING!"))
                            .Build();
    KvBinInfo info;
    ASSERT_EQ(CISP::GetBinInfo(image.data(), image.size(), &info), 1);
    // The 'x' among the firmware digits empties the firmware string, and version '2' empties the
    // vendor string.
    EXPECT_EQ(info.StringInfo.FirmwareStr[0], 0);
    EXPECT_EQ(info.StringInfo.VendorStr[0], 0);

    // A letter inside the mask ID makes the static string invalid, so the image is still described
    // but no field after it is taken, not even the bonding byte.
    const Bytes letter = HubImageBuilder(2).StaticString("3" "5826A02" "644320").BondingByte(0x40).Build();
    ASSERT_EQ(CISP::GetBinInfo(letter.data(), letter.size(), &info), 1) << "described, without string info";
    EXPECT_EQ(info.stringInfoValid, 0);
    EXPECT_EQ(info.StringInfo.Version, 0);
    EXPECT_EQ(info.BondingOption, 0) << "nothing after the static string is filled";
}

}  // namespace
