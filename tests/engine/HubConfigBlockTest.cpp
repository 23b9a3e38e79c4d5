// The hub configuration block's codec: each kind's fields unpacked from and packed into their
// places (kind 16's two layouts, kind 11's split field E), pages where a kind's fields do not fit
// refused, and the chip-code maps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/HubConfigBlock.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kvi::HubConfigBlock;

// A block whose byte i is i & 0xFF plus `salt`, with byte 0 set to `first`.
Bytes Block(uint8_t first, uint8_t salt = 0) {
    // 768 bytes where byte i is (i + salt) mod 256, so every field read from a wrong offset shows
    // up.
    Bytes b(768);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i + salt);
    b[0] = first;
    return b;
}

Bytes Slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n)); }

HubConfigBlock Record(int kind) {
    HubConfigBlock r;
    r.chipKind = kind;
    // SetChipKind sizes the record's buffers for the kind; without it the field sizes stay unset.
    r.SetChipKind();
    return r;
}

struct FieldPlace {
    HubConfigBlock::Field field;
    size_t size;
    size_t place;  // 0: the kind has no such field
};

struct KindCase {
    int kind;
    uint8_t first;  // byte 0 of the block
    size_t header;
    std::vector<FieldPlace> fields;
};

// Kind 16 appears twice: byte 0 of 0xA5 picks the layout with F and G, any other value the older
// layout with E at 191.
const KindCase kKinds[] = {
    {2, 0xA5, 144, {{HubConfigBlock::A, 14, 224}, {HubConfigBlock::B, 41, 240}}},
    {7, 0xA5, 144, {{HubConfigBlock::A, 14, 224}, {HubConfigBlock::B, 41, 240}, {HubConfigBlock::D, 7, 281}}},
    {12, 0xA5, 144, {{HubConfigBlock::A, 14, 195}, {HubConfigBlock::B, 41, 209}}},
    {11, 0xA5, 144,
     {{HubConfigBlock::A, 22, 224}, {HubConfigBlock::B, 62, 256}, {HubConfigBlock::C, 46, 396},
      {HubConfigBlock::D, 7, 249}}},
    {16, 0xA5, 176,
     {{HubConfigBlock::A, 28, 320}, {HubConfigBlock::B, 41, 352}, {HubConfigBlock::D, 7, 393},
      {HubConfigBlock::E, 8, 512}, {HubConfigBlock::F, 32, 400}, {HubConfigBlock::G, 64, 432}}},
    {16, 0x00, 176,
     {{HubConfigBlock::A, 28, 256}, {HubConfigBlock::B, 41, 288}, {HubConfigBlock::D, 7, 329},
      {HubConfigBlock::E, 8, 191}}},
};

TEST(HubConfigBlockTest, EachKindUnpacksItsFieldsFromTheirPlacesAndPacksThemBack) {
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + (c.first == 0xA5 ? " valid" : " older"));
        const Bytes block = Block(c.first);
        HubConfigBlock r = Record(c.kind);
        ASSERT_TRUE(r.Unpack(block));
        EXPECT_EQ(r.valid, c.first == 0xA5 ? 1 : 0);
        EXPECT_EQ(r.Header(), Slice(block, 0, c.header));
        for (const FieldPlace& f : c.fields) EXPECT_EQ(r.FieldBytes(f.field), Slice(block, f.place, f.size)) << f.field;
        // Packed into an erased page 0 they land where they came from, and nothing else is written.
        Bytes packed(768, 0xFF);
        ASSERT_TRUE(r.Pack(packed, 0));
        Bytes expected(768, 0xFF);
        std::copy(block.begin(), block.begin() + static_cast<long>(c.header), expected.begin());
        for (const FieldPlace& f : c.fields)
            std::copy(block.begin() + static_cast<long>(f.place), block.begin() + static_cast<long>(f.place + f.size),
                      expected.begin() + static_cast<long>(f.place));
        // Kind 11 packing also writes bytes 246 to 248 and 187, the bytes field E is built from.
        if (c.kind == 11) {
            for (size_t at : {246u, 247u, 248u, 187u}) expected[at] = block[at];
        }
        EXPECT_EQ(packed, expected);
    }
}

TEST(HubConfigBlockTest, Kind11BuildsFieldEFromBytes246To248And187) {
    const Bytes block = Block(0xA5);
    HubConfigBlock r = Record(11);
    ASSERT_TRUE(r.UnpackE(block));
    // E takes bytes 246, 247 and 248, then 187, in that order.
    EXPECT_EQ(r.FieldBytes(HubConfigBlock::E), (Bytes{block[246], block[247], block[248], block[187]}));
    Bytes page1(768, 0xFF);
    // Page 1 writes land 256 bytes further on, at 502 to 504 and 443.
    ASSERT_TRUE(r.PackE(page1, 1));
    EXPECT_EQ(Slice(page1, 256 + 246, 3), Slice(block, 246, 3));
    EXPECT_EQ(page1[256 + 187], block[187]);
}

TEST(HubConfigBlockTest, Kind16InItsOlderLayoutLeavesFAndGAsTheyWere) {
    HubConfigBlock r = Record(16);
    ASSERT_TRUE(r.Unpack(Block(0xA5, 1)));
    const Bytes f = r.FieldBytes(HubConfigBlock::F);
    // The older layout leaves F unread, so it still holds the salt-1 bytes.
    ASSERT_TRUE(r.Unpack(Block(0x00, 2)));
    EXPECT_EQ(r.FieldBytes(HubConfigBlock::F), f);
    EXPECT_EQ(r.FieldBytes(HubConfigBlock::A), Slice(Block(0x00, 2), 256, 28));
    EXPECT_EQ(r.FieldBytes(HubConfigBlock::E), Slice(Block(0x00, 2), 191, 8));
}

TEST(HubConfigBlockTest, APageWhereTheKindsFieldsDoNotFitIsRefusedAndTheBlockKeptWhole) {
    struct PageCase {
        int kind;
        uint8_t first;
        int lastPage;  // the last page the kind's fields fit in
    };
    // A field must end within 768 - 256 × page: kind 16 valid ends at 520, so page 1 needs 776;
    // kind 11 ends at 442, fitting page 1 (698) but not page 2; kind 12 ends at 250, fitting page
    // 2 (762).
    const PageCase cases[] = {{16, 0xA5, 0}, {16, 0x00, 1}, {7, 0xA5, 1}, {11, 0xA5, 1}, {2, 0xA5, 1}, {12, 0xA5, 2}};
    // Kind 2's field B ends at 281: it does not fit page 2 either.
    for (const PageCase& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        HubConfigBlock r = Record(c.kind);
        ASSERT_TRUE(r.Unpack(Block(c.first)));
        for (int page = 0; page <= 3; ++page) {
            Bytes block(768, 0xFF);
            const Bytes before = block;
            const bool fits = page <= c.lastPage;
            EXPECT_EQ(r.Pack(block, page), fits) << "page " << page;
            EXPECT_EQ(r.PackD(block, page), fits) << "page " << page;
            if (!fits) {
                // A refused page comes back untouched: no field is written before the check.
                EXPECT_EQ(block, before);
            }
        }
    }
    HubConfigBlock r = Record(7);
    // 700 bytes are short of the 768 both Unpack and Pack need.
    Bytes shortBlock(700, 0xFF);
    EXPECT_FALSE(r.Unpack(shortBlock));
    EXPECT_FALSE(r.Pack(shortBlock, 0));
}

TEST(HubConfigBlockTest, RecordsKeepTheirBuffersByKindAndTellAnErasedHeader) {
    HubConfigBlock r = Record(11);
    // A new record holds no header yet, and a header of all 0xFF also counts as erased.
    EXPECT_TRUE(r.IsErased()) << "no header yet";
    EXPECT_EQ(r.HeaderSize(), 144);
    EXPECT_EQ(r.FieldSize(HubConfigBlock::C), 46);
    ASSERT_TRUE(r.UnpackHeader(Bytes(768, 0xFF)));
    EXPECT_TRUE(r.IsErased());
    ASSERT_TRUE(r.Unpack(Block(0xA5)));
    EXPECT_FALSE(r.IsErased());

    HubConfigBlock copy = Record(2);
    // Assign takes the kind, fields and valid flag from r, replacing kind 2's setup.
    copy.Assign(r);
    EXPECT_EQ(copy.chipKind, 11);
    EXPECT_EQ(copy.FieldBytes(HubConfigBlock::E), r.FieldBytes(HubConfigBlock::E));
    EXPECT_EQ(copy.valid, 1);

    r.chipKind = 16;
    r.SetChipKind();
    // Changing kind empties the header but sets the size the new kind needs.
    EXPECT_TRUE(r.Header().empty());
    EXPECT_EQ(r.HeaderSize(), 176);
    r.Clear();
    EXPECT_EQ(r.HeaderSize(), 0);
    EXPECT_EQ(r.FieldSize(HubConfigBlock::G), 0);

    const Bytes raw = Block(0xA5);
    // Fewer than 768 bytes is refused and stores nothing, as RawSize 0 shows.
    EXPECT_EQ(r.SetRawBlock(raw.data(), 767), kvi::kImageTooShort);
    EXPECT_EQ(r.RawSize(), 0);
    EXPECT_EQ(r.SetRawBlock(raw.data(), 768), kvi::kOk);
    EXPECT_EQ(r.RawBlock(), raw);
}

TEST(HubConfigBlockTest, APageIsValidWhenItsFirstByteIs0xA5) {
    Bytes block(768, 0);
    block[256] = 0xA5;
    // Page p is valid when byte 256 × p is 0xA5 and that byte lies inside the size given.
    EXPECT_FALSE(kvi::IsConfigPageValid(block.data(), block.size(), 0));
    EXPECT_TRUE(kvi::IsConfigPageValid(block.data(), block.size(), 1));
    EXPECT_FALSE(kvi::IsConfigPageValid(block.data(), 0, 1));
    EXPECT_FALSE(kvi::IsConfigPageValid(block.data(), 256, 1)) << "past the bytes given";
}

TEST(HubConfigBlockTest, ChipCodesAndKindsMapBothWays) {
    // Only exact four-character codes map; "58390", "583" and "" all give 255, and both 5869 and
    // 6869 give 11.
    const std::pair<const char*, int> codes[] = {{"5801", 2},  {"5813", 2},  {"5826", 7},  {"5839", 7},
                                                 {"5842", 7},  {"5857", 7},  {"5869", 11}, {"6869", 11},
                                                 {"5871", 12}, {"5895", 12}, {"5906", 13}, {"5917", 14},
                                                 {"5924", 16}, {"58390", 255}, {"583", 255}, {"", 255}};
    for (const auto& [code, kind] : codes) EXPECT_EQ(kvi::ChipKindOfCode(code), kind) << code;
    // The reverse map is not one to one: 7 and 9 share 5826, 14 and 15 share 5917, and unknown
    // kinds give "XXXX".
    const std::pair<int, const char*> kinds[] = {{2, "5801"},  {7, "5826"},  {9, "5826"},  {11, "5869"},
                                                 {12, "5871"}, {13, "5906"}, {14, "5917"}, {15, "5917"},
                                                 {16, "5924"}, {3, "XXXX"},  {-1, "XXXX"}};
    for (const auto& [kind, code] : kinds) EXPECT_EQ(kvi::ChipCodeOfKind(kind), code) << kind;
}

}  // namespace
