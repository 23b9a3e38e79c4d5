/*
 * Tests that FlashRecord reads flash-part descriptions from text and decodes single bytes into
 * timings, sizes, page and identification values. Text comes in through FromEngineLine, which
 * drops any key up to the first '=' and reads the rest two characters at a time, or through
 * FromFields, which reads blank-separated hex numbers. Either one returns no record when no value
 * follows. The reading tests build inputs with WithBytes, so each accessor sees only the bytes it
 * reads.
 */
#include "engine/FlashRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kvi::FlashRecord;

// Builds a record that is zero except at the listed indices; indices are cast unchecked, so they
// must lie inside bytes.
FlashRecord WithBytes(std::initializer_list<std::pair<int, uint8_t>> bytes) {
    FlashRecord record;
    for (const auto& [at, value] : bytes) record.bytes[static_cast<size_t>(at)] = value;
    return record;
}

const char* const kSpaced = "9F 03 EF 40 16 C7 82 00 50 00 02 05 01 83 06 98 00 00 D8 40 02 01 01 03 35 02 11 22";

TEST(FlashRecordTextTest, EngineLinesReadAlikeWithOrWithoutBlanksAndKey) {
    std::optional<FlashRecord> spaced = FlashRecord::FromEngineLine(std::string("W25Q16=") + kSpaced);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->IdOpcode(), 0x9F);
    EXPECT_EQ(spaced->Id(), (std::array<uint8_t, 3>{0xEF, 0x40, 0x16}));
    EXPECT_EQ((*spaced)[27], 0x22);
    // Each of these must parse to the same record: a blank between pairs is skipped, a blank or
    // other non-hex character ends a value early (so "3 " reads as 3), lower case is accepted, and
    // text after the last field is ignored.
    const char* const same[] = {
        "W25Q16=9F03EF4016C78200500002050183069800 00D840020101033502 1122",
        "9F03EF4016C782005000020501830698 0000D840020101033502112200FF trailing text",
        "Part=9f 3 ef 40 16 c7 82 0 50 0 2 5 1 83 6 98 0 0 d8 40 2 1 1 3 35 2 11 22",
    };
    for (const char* line : same) {
        std::optional<FlashRecord> record = FlashRecord::FromEngineLine(line);
        ASSERT_TRUE(record) << line;
        EXPECT_EQ(*record, *spaced) << line;
    }
}

TEST(FlashRecordTextTest, TextWithoutAValueGivesNoRecordAndShortTextLeavesZeros) {
    for (const char* text : {"", "Part=", "Part=   ", "a=\t"}) {
        // For "" find gives npos, and npos + 1 wraps to 0, so the value is the whole text.
        const std::string value = std::string(text).substr(std::string(text).find('=') + 1);
        EXPECT_FALSE(FlashRecord::FromEngineLine(text)) << text;
        EXPECT_FALSE(FlashRecord::FromFields(value)) << text;
    }
    struct Case {
        const char* name;
        std::string line;
        std::vector<uint8_t> head;  // the first bytes; the rest are 0
    };
    // Traces: "9G" gives 9 because G ends the value; "x3" gives 0 because x ends it before any
    // digit; "a=b=9F" keeps "b=" as the value 0x0B.
    const Case engine[] = {
        {"a short line", "Part=9F 03 EF 40 16", {0x9F, 0x03, 0xEF, 0x40, 0x16}},
        {"a character that is no hex digit ends its value", "Part=9G 03", {0x09, 0x03}},
        {"two characters a value", "Part=x3EF", {0x00, 0xEF}},
        {"only the first '=' ends the key", "a=b=9F", {0x0B, 0x9F}},
        {"a line without '=' is read from its start", "9F03", {0x9F, 0x03}},
    };
    for (const Case& c : engine) {
        SCOPED_TRACE(c.name);
        std::optional<FlashRecord> record = FlashRecord::FromEngineLine(c.line);
        ASSERT_TRUE(record);
        std::vector<uint8_t> expected = c.head;
        // Pads to the full record size so every byte past the head is checked to be zero.
        expected.resize(FlashRecord::kSize, 0);
        EXPECT_EQ(std::vector<uint8_t>(record->data(), record->data() + FlashRecord::kSize), expected);
    }
}

TEST(FlashRecordTextTest, ARecordDescribesAPartOnlyWithAnIdOfOneTo26Bytes) {
    for (uint8_t length : {0, 1, 26, 27, 255}) {
        FlashRecord record;
        record.bytes[1] = length;
        // Only 1 to 26 pass, so 0, 27 and 255 all report no part.
        EXPECT_EQ(record.DescribesPart(), length >= 1 && length <= 26) << int(length);
    }
}

TEST(FlashRecordTextTest, FieldsAreBlankSeparatedHexNumbers) {
    // Leading blanks are skipped and the ';' ends the value, so this must match the engine reading
    // of the same 28 fields.
    std::optional<FlashRecord> record = FlashRecord::FromFields(std::string("  ") + kSpaced + "  ; note");
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, *FlashRecord::FromEngineLine(kSpaced));
    std::string single = "f 1";
    for (int i = 2; i < 27; ++i) single += " 0";
    // Twenty-seven fields "f 1 0 ... 0", then the tab-separated "a" becomes the 28th field, 0x0A.
    std::optional<FlashRecord> singles = FlashRecord::FromFields(single + "\ta");
    ASSERT_TRUE(singles);
    EXPECT_EQ(*singles, WithBytes({{0, 0x0F}, {1, 0x01}, {27, 0x0A}}));
    // A run of digits is one field (its low byte); text that is no field ends the value.
    EXPECT_EQ(*FlashRecord::FromFields("9F03EF4016C7 1"), WithBytes({{0, 0xC7}, {1, 0x01}}));
    // FromFields does not skip a key, so "Part=" is no field and no record comes back.
    EXPECT_FALSE(FlashRecord::FromFields("Part=9F 03 EF"));
    EXPECT_EQ((*FlashRecord::FromFields(std::string(kSpaced) + " 33"))[27], 0x22) << "text after the 28th field is ignored";
    EXPECT_EQ((*FlashRecord::FromFields(std::string(kSpaced) + "3"))[27], 0x23) << "a 28th field 223 keeps its low byte";
}

TEST(FlashRecordReadingTest, ErasingTimes) {
    // Byte 11 is the count and byte 22 the unit: 5 with unit 1 gives 5000 ms, with unit 0 gives
    // 500 ms.
    EXPECT_EQ(WithBytes({{11, 5}, {22, 1}}).EraseDelayMs(), 5000u);
    EXPECT_EQ(WithBytes({{11, 5}, {22, 0}}).EraseDelayMs(), 500u);
    EXPECT_EQ(WithBytes({{11, 5}, {22, 2}}).EraseTimeoutMs(), 500u);
    EXPECT_EQ(WithBytes({{11, 255}, {22, 1}}).EraseTimeoutMs(), 255000u);
}

TEST(FlashRecordReadingTest, FlashSizeInBothReadings) {
    struct Case {
        uint8_t units, unit;
        uint32_t kb, bytes;
    };
    const Case cases[] = {
        {2, 1, 2048, 0x200000},
        {2, 0, 64, 0x10000},
        {16, 2, 512, 0x80000},
        {255, 1, 255 * 1024, 255u * 0x100000},
    };
    for (const Case& c : cases) {
        // Byte 20 counts units of the size named by byte 21: 2 with unit 1 is 2048 KB (0x200000
        // bytes); 2 with unit 0 and 16 with unit 2 both work out at 32 KB a unit.
        FlashRecord record = WithBytes({{20, c.units}, {21, c.unit}});
        EXPECT_EQ(record.FlashSizeKb(), c.kb) << int(c.units) << "/" << int(c.unit);
        EXPECT_EQ(record.FlashSizeBytes(), c.bytes) << int(c.units) << "/" << int(c.unit);
    }
}

TEST(FlashRecordReadingTest, PageSizeOfTheNewerReading) {
    const std::pair<uint8_t, uint32_t> cases[] = {{0x20, 32}, {0x80, 128}, {0x81, 128}, {0x82, 256}, {0x84, 512}, {0x90, 0},
                                                  {0x8F, 1920}};
    // The 0x8_ cases fit the low nibble times 128, with nibble 0 also giving 128 (0x8F gives 15 ×
    // 128 = 1920); 0x20 gives 32 and 0x90 gives 0.
    for (const auto& [code, size] : cases) EXPECT_EQ(WithBytes({{6, code}}).PageSize(), size) << int(code);
}

TEST(FlashRecordReadingTest, IdentificationRequest) {
    // The opcode in byte 0 forms the high byte; byte 7 of 0 gives a low byte of 2, while 1 or 4
    // gives 1.
    EXPECT_EQ(WithBytes({{0, 0x9F}, {7, 0}}).IdRequestValue(), 0x9F02);
    EXPECT_EQ(WithBytes({{0, 0x9F}, {7, 1}}).IdRequestValue(), 0x9F01);
    EXPECT_EQ(WithBytes({{0, 0x90}, {7, 4}}).IdRequestValue(), 0x9001);
    EXPECT_EQ(WithBytes({{7, 0}}).IdClearedReplyBytes(), 0);
    EXPECT_EQ(WithBytes({{7, 1}}).IdClearedReplyBytes(), 0);
    // The reply bytes cleared are byte 7 less one, with 0 and 1 both giving 0.
    EXPECT_EQ(WithBytes({{7, 3}}).IdClearedReplyBytes(), 2);
}

TEST(FlashRecordReadingTest, ProtectionAndMethodQuery) {
    // From these bytes: byte 13 (0xE3) yields a count of 3, re-unprotect bits 3 and
    // unprotect-before-ISP; byte 24 with byte 25 (0x23) yields query 0x3502 and shift 3.
    FlashRecord record = WithBytes({{13, 0xE3}, {14, 0x06}, {15, 0x98}, {16, 0x50}, {17, 0x01}, {24, 0x35}, {25, 0x23}});
    EXPECT_EQ(record.UnprotectCount(), 3);
    EXPECT_EQ(record.ReUnprotectBits(), 3);
    EXPECT_TRUE(record.UnprotectBeforeIsp());
    EXPECT_EQ(record.UnprotectOpcode(1), 0x98);
    EXPECT_EQ(record.UnprotectOpcode(4), 0);
    EXPECT_EQ(record.MethodQueryValue(), 0x3502);
    EXPECT_EQ(record.MethodQueryShift(), 3);
    EXPECT_EQ(record[28], 0);
}

}  // namespace
