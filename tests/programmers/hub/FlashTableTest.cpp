/*
 * Checks how the flash-part table reads a part file. It numbers the parts in the INI reader's
 * sorted key order, groups their ID commands, looks parts up by command and ID, tolerates
 * malformed values, keeps at most 256 parts and loads the process-wide instance only once. Each
 * test writes a file through LoadText into a scratch working directory and then queries m_table.
 * Part builds a value's text from a few chosen bytes. Its tag in byte 27, read back by TagOf,
 * shows which part a query returned.
 */
#include "programmers/hub/FlashTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "sim/host/VirtualClock.h"
#include "support/ScratchFolder.h"

namespace {

using kvi::FlashId;
using kvi::FlashIdCommand;
using kvi::FlashRecord;
using kvi::FlashTable;

// A table of its own for each test, beside the process-wide one.
class FreshTable : public FlashTable {
public:
    FreshTable() = default;
};

// 28 fields: the ID request {opcode, length, dummies}, the ID, and a tag in byte 27 that tells the
// parts apart.
std::string Part(uint8_t opcode, uint8_t length, uint8_t dummies, FlashId id, uint8_t tag) {
    // Zero-initialised, so every byte the arguments do not set is a 0 field. Bytes 2 to 4 hold the
    // ID and byte 7 the dummies.
    uint8_t bytes[FlashRecord::kSize] = {};
    bytes[0] = opcode;
    bytes[1] = length;
    bytes[2] = id[0];
    bytes[3] = id[1];
    bytes[4] = id[2];
    bytes[7] = dummies;
    bytes[27] = tag;
    std::string text;
    for (uint8_t b : bytes) {
        char field[4];
        // Unpadded upper-case hex, as in "9F" or "0". The widest field, "FF " plus its terminator,
        // fits the four chars.
        std::snprintf(field, sizeof(field), "%X ", b);
        text += field;
    }
    // Drops the last field's trailing space. Part(0x9F, 3, 0, {0xEF, 0x40, 0x16}, 1) gives "9F 3
    // EF 40 16 0 0 ... 0 1".
    text.pop_back();
    return text;
}

// A scratch folder as working directory and program folder, virtual time, and the log written to
// the scratch folder's "Log\\".
class FlashTableTest : public ::testing::Test {
protected:
    FlashTableTest()
        : m_files(m_folder.Path() + "work", m_folder.Path("prog.exe")), m_host(Host()) {
        // Makes the "work" folder exist, because it is the working directory that Load searches.
        m_folder.Write("work/.keep", "");
        // Clears any log state left by an earlier test before logging is switched on. LogText then
        // reads this test's own log file.
        LogResetForTest();
        LogSettings settings;
        settings.enableLog = 1;
        LogConfigure(settings, "KVHub.ini");
    }
    ~FlashTableTest() override { LogResetForTest(); }

    platform::Host Host() {
        platform::Host host = testing_support::FilesHost(m_files);
        host.clock = &m_clock;
        return host;
    }

    std::string LogText() const { return m_folder.Read("Log/Test_Log_0.txt"); }
    void WriteFile(const std::string& name, const std::string& text) { m_folder.Write("work/" + name, text); }
    static std::string Pattern() { return FlashTable::kFilePattern; }
    // Writes one table file and loads it.
    void LoadText(const std::string& text) {
        WriteFile("KvFlash_v1.fl", text);
        // "KvFlash_v1.fl" matches the pattern. A later test shows that "KvFlash.fl" does not.
        m_table.Load(Pattern());
    }
    uint8_t TagOf(int32_t index) {
        FlashRecord record;
        // A failed GetRecord is reported with its index, and the tag is still read from whatever
        // record holds.
        EXPECT_EQ(m_table.GetRecord(index, record), kvi::kOk) << index;
        return record[27];
    }
    int32_t Find(const FlashRecord& part) {
        int32_t index = -1;
        // Looks the record up again by its own command and ID, so callers can check that lookup
        // returns the record's own index.
        EXPECT_EQ(m_table.Lookup(FlashTable::CommandOf(part), FlashTable::IdOf(part), index), kvi::kOk);
        return index;
    }

    testing_support::ScratchFolder m_folder;
    testing_support::RebasedFileSystem m_files;
    sim::VirtualClock m_clock;
    platform::ScopedHost m_host;
    FreshTable m_table;
};

// The INI reader hands its values out in the sorted order of the lower-case texts "section=key";
// stored tables number their parts that way (the slave-hub update takes one by its number).
TEST_F(FlashTableTest, RecordsFollowTheReadersSortedKeyOrderNotTheFilesOrder) {
    LoadText("[Winbond]\nPart1=" + Part(0x9F, 3, 0, {0xEF, 0x40, 0x16}, 1) +
             "\nPart10=" + Part(0x9F, 3, 0, {0xEF, 0x40, 0x17}, 10) +
             "\nPart2=" + Part(0xAB, 1, 4, {0x13, 0, 0}, 2) +
             "\nbeta=" + Part(0x9F, 3, 0, {0xEF, 0x40, 0x18}, 4) +
             "\nAlpha=" + Part(0x9F, 3, 0, {0xEF, 0x40, 0x19}, 5) +
             "\n[Other]\nX=" + Part(0x90, 2, 0, {0xBF, 0x48, 0}, 3) + "\n");
    ASSERT_EQ(m_table.RecordCount(), 6u);
    EXPECT_EQ(m_table.FileName(), "KvFlash_v1.fl");
    // other=x, winbond=alpha, winbond=beta, winbond=part1, winbond=part10, winbond=part2
    const uint8_t tags[] = {3, 5, 4, 1, 10, 2};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(TagOf(i), tags[i]) << i;
        FlashRecord record;
        ASSERT_EQ(m_table.GetRecord(i, record), kvi::kOk);
        // Every record is found again at the number GetRecord gave it.
        EXPECT_EQ(Find(record), i);
    }
}

TEST_F(FlashTableTest, CommandsAreDistinctAndOrderedByOpcodeLengthAndDummies) {
    // a and b share the command (9F, 3, 0) and differ only in ID, so that command must appear
    // once.
    LoadText("[T]\na=" + Part(0x9F, 3, 0, {1, 2, 3}, 0) + "\nb=" + Part(0x9F, 3, 0, {1, 2, 4}, 0) +
             "\nc=" + Part(0x9F, 2, 5, {1, 2, 0}, 0) + "\nd=" + Part(0x9F, 2, 1, {1, 2, 0}, 0) +
             "\ne=" + Part(0x90, 3, 0, {1, 2, 3}, 0) + "\n");
    std::vector<FlashIdCommand> commands;
    ASSERT_EQ(m_table.GetCommands(commands), kvi::kOk);
    // Sorted by opcode first (0x90 before 0x9F), then by length, then by dummies.
    EXPECT_EQ(commands, (std::vector<FlashIdCommand>{{0x90, 3, 0}, {0x9F, 2, 1}, {0x9F, 2, 5}, {0x9F, 3, 0}}));
}

TEST_F(FlashTableTest, LookupTellsAnUnknownCommandFromAnUnknownId) {
    LoadText("[T]\na=" + Part(0x9F, 3, 0, {0xEF, 0x40, 0x16}, 7) + "\nb=" + Part(0x9F, 3, 1, {0xC2, 0x20, 0x15}, 8) +
             "\n");
    int32_t index = -1;
    // The command is known but no part of it has this ID: kDataMismatch.
    EXPECT_EQ(m_table.Lookup({0x9F, 3, 0}, {0xC2, 0x20, 0x15}, index), kvi::kDataMismatch);
    // Only the dummies differ from a known command, and that already makes the command unknown:
    // kFlashReadFailed.
    EXPECT_EQ(m_table.Lookup({0x9F, 3, 2}, {0xC2, 0x20, 0x15}, index), kvi::kFlashReadFailed);
    EXPECT_EQ(m_table.Lookup({0xAB, 3, 0}, {0xEF, 0x40, 0x16}, index), kvi::kFlashReadFailed);
    // A failed lookup leaves the index as it was.
    EXPECT_EQ(index, -1);
    FlashRecord record;
    ASSERT_EQ(m_table.FindRecord({0x9F, 3, 1}, {0xC2, 0x20, 0x15}, record), kvi::kOk);
    EXPECT_EQ(record[27], 8);
    // The ID must belong to a part of the same command. This ID is known only under (9F, 3, 0).
    EXPECT_EQ(m_table.FindRecord({0x9F, 3, 1}, {0xEF, 0x40, 0x16}, record), kvi::kDataMismatch);
}

TEST_F(FlashTableTest, PartsWithTheSameKeysKeepTheirPlacesButTheLaterOneIsFound) {
    LoadText("[T]\nfirst=" + Part(0x9F, 3, 0, {0xEF, 0x40, 0x16}, 1) +
             "\nsecond=" + Part(0x9F, 3, 0, {0xEF, 0x40, 0x16}, 2) + "\n");
    ASSERT_EQ(m_table.RecordCount(), 2u);
    EXPECT_EQ(TagOf(0), 1);
    EXPECT_EQ(TagOf(1), 2);
    FlashRecord record;
    ASSERT_EQ(m_table.FindRecord({0x9F, 3, 0}, {0xEF, 0x40, 0x16}, record), kvi::kOk);
    // Lookup returns the later of two equal parts, here record 1 with tag 2.
    EXPECT_EQ(record[27], 2);

    // One key written twice is one part: its first value.
    LoadText("[T]\nsame=" + Part(0x9F, 3, 0, {0xEF, 0x40, 0x16}, 1) + "\nsame=" + Part(0x9F, 3, 0, {0xEF, 0x40, 0x17}, 2) +
             "\n");
    ASSERT_EQ(m_table.RecordCount(), 1u);
    EXPECT_EQ(TagOf(0), 1);
}

TEST_F(FlashTableTest, GetRecordChecksTheLowEightBitsOfTheIndexAgainstTheCount) {
    // Keys k00 to k27: their sorted order is their number.
    auto key = [](int i) { return std::string(i < 10 ? "k0" : "k") + std::to_string(i); };
    std::string text = "[T]\n";
    for (int i = 0; i < 28; ++i) text += key(i) + "=" + Part(0x9F, 3, 0, {0, 0, uint8_t(i)}, uint8_t(i)) + "\n";
    LoadText(text);
    FlashRecord record;
    // 28 is one past the count of 28.
    EXPECT_EQ(m_table.GetRecord(28, record), kvi::kFail);
    EXPECT_EQ(m_table.GetRecord(27, record), kvi::kOk);
    // 0x105 keeps its low byte 5, so it reads record 5.
    EXPECT_EQ(TagOf(0x100 + 5), 5);
    // -1 has low byte 0xFF, which is 255 and past the count of 28.
    EXPECT_EQ(m_table.GetRecord(-1, record), kvi::kFail);  // 0xFF

    LoadText(text + key(28) + "=" + Part(0x9F, 3, 0, {0, 0, 28}, 28) + "\n");
    EXPECT_EQ(TagOf(28), 28) << "record 28 exists once the file has 29 keys";
}

TEST_F(FlashTableTest, FieldsOfOneOrTwoDigitsInAnyCaseMakeTheRecordAndTrailingTextIsIgnored) {
    std::string fields = "9f 3 EF 40 16 c7 0 0 0 0 0 5 0 0 0 0 0 0 0 0 2 1 1 0 0 0 0 A";
    // Leading spaces after '=' and text after the 28th field, including an INI-style comment, are
    // skipped.
    LoadText("[T]\np=  " + fields + "   ; SPI part\nq=" + fields + " extra words\n");
    ASSERT_EQ(m_table.RecordCount(), 2u);
    FlashRecord record;
    ASSERT_EQ(m_table.GetRecord(0, record), kvi::kOk);
    EXPECT_EQ(record.IdOpcode(), 0x9F);
    EXPECT_EQ(record.IdLength(), 3);
    EXPECT_EQ(record.Id(), (FlashId{0xEF, 0x40, 0x16}));
    EXPECT_EQ(record.ChipEraseOpcode(), 0xC7);
    // Byte 20 is 2 and byte 21 is 1, which gives 0x200000 bytes.
    EXPECT_EQ(record.FlashSizeBytes(), 0x200000u);
    // Byte 11 is 5 and byte 22 is 1, which gives 5000 ms.
    EXPECT_EQ(record.EraseTimeoutMs(), 5000u);
    EXPECT_EQ(record[27], 0x0A);
    FlashRecord second;
    ASSERT_EQ(m_table.GetRecord(1, second), kvi::kOk);
    // The "extra words" after the fields leave the record identical.
    EXPECT_EQ(second, record);
}

// Every key keeps its place, so the parts after it keep their numbers. A short value gives a
// record whose missing bytes are 0; a value without a field, or whose ID has no byte (it would
// match any flash), describes no part: it is logged, GetRecord refuses it and no lookup finds it.
TEST_F(FlashTableTest, ShortValuesAreZeroFilledAndValuesThatDescribeNoPartKeepTheirPlace) {
    const std::string good = Part(0x9F, 3, 0, {0xEF, 0x40, 0x16}, 9);
    struct Case {
        const char* name;
        std::string value;
        std::vector<uint8_t> head;  // the record's first bytes; empty: no part
    };
    const Case cases[] = {
        {"five fields", "9F 3 EF 40 17", {0x9F, 0x03, 0xEF, 0x40, 0x17, 0x00}},
        {"a field that is no number ends the value", "9F 03 EG 40", {0x9F, 0x03, 0x0E, 0x00}},
        {"wide fields keep their low byte", "19F 0x03 EF", {0x9F, 0x03, 0xEF, 0x00}},
        {"trailing text", good + "x", {0x9F, 0x03, 0xEF, 0x40, 0x16}},
        {"empty", "", {}},
        {"text", "W25Q16 serial flash", {}},
        {"an ID of no byte", "9F 0 EF 40 16", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "t=case" sorts before "t=good", so the case under test is always record 0.
        LoadText("[T]\ncase=" + c.value + "\ngood=" + good + "\n");
        ASSERT_EQ(m_table.RecordCount(), 2u);
        EXPECT_EQ(TagOf(1), 9) << "the part after it keeps its number";
        FlashRecord record;
        if (c.head.empty()) {
            EXPECT_EQ(m_table.GetRecord(0, record), kvi::kFail);
            EXPECT_NE(LogText().find("Flash table: t=case describes no part (ID length 1 to 26), never matched\n"),
                      std::string::npos)
                << LogText();
            continue;
        }
        ASSERT_EQ(m_table.GetRecord(0, record), kvi::kOk);
        EXPECT_EQ(std::vector<uint8_t>(record.data(), record.data() + c.head.size()), c.head);
        if (c.value == "9F 3 EF 40 17") {
            EXPECT_EQ(std::vector<uint8_t>(record.data() + 5, record.data() + FlashRecord::kSize), std::vector<uint8_t>(23, 0));
        }
        if (c.value != good + "x") {
            // Lookup must find the case itself. A case with good's ID would be found as record 1,
            // since the later of two equal parts wins.
            EXPECT_EQ(Find(record), 0);
        }
    }
}

TEST_F(FlashTableTest, PartsBeyondTwoHundredFiftySixAreIgnoredAndLogged) {
    std::string text = "[T]\n";
    for (int i = 0; i < 258; ++i) {
        // Keys p1000 to p1257 all have four digits, so they sort in numeric order. Part i gets the
        // ID {i >> 8, i & 0xFF, 0}, so i = 256 is {1, 0, 0} and i = 257 is {1, 1, 0}.
        text += "p" + std::to_string(1000 + i) + "=" + Part(0x9F, 3, 0, {uint8_t(i >> 8), uint8_t(i), 0}, uint8_t(i)) + "\n";
    }
    LoadText(text);
    EXPECT_EQ(m_table.RecordCount(), 256u);
    EXPECT_EQ(TagOf(255), 255);
    int32_t index = -1;
    EXPECT_EQ(m_table.Lookup({0x9F, 3, 0}, {0, 255, 0}, index), kvi::kOk);
    EXPECT_EQ(index, 255);
    // Part 256 was dropped, so its ID is unknown under a known command.
    EXPECT_EQ(m_table.Lookup({0x9F, 3, 0}, {1, 0, 0}, index), kvi::kDataMismatch);
    EXPECT_EQ(m_table.Lookup({0x9F, 3, 0}, {1, 1, 0}, index), kvi::kDataMismatch);
    EXPECT_NE(LogText().find("Flash table: part t=p1256 ignored, the table holds at most 256 parts\n"),
              std::string::npos);
    EXPECT_NE(LogText().find("Flash table: part t=p1257 ignored"), std::string::npos);
}

TEST_F(FlashTableTest, WithoutAMatchingFileTheTableIsEmpty) {
    LoadText("[T]\na=" + Part(0x9F, 3, 0, {1, 2, 3}, 1) + "\n");
    ASSERT_FALSE(m_table.IsEmpty());
    // After the delete only "KvFlash.fl" exists, and it does not match the pattern.
    ASSERT_TRUE(m_files.Delete("KvFlash_v1.fl"));
    WriteFile("KvFlash.fl", "[T]\na=" + Part(0x9F, 3, 0, {1, 2, 3}, 1) + "\n");
    m_table.Load(Pattern());
    // Loading again clears the parts of the earlier load even though no file is found.
    EXPECT_TRUE(m_table.IsEmpty());
    EXPECT_EQ(m_table.FileName(), "");
    // Pre-filled so the check below shows that a failed GetCommands empties the vector.
    std::vector<FlashIdCommand> commands{{1, 2, 3}};
    EXPECT_EQ(m_table.GetCommands(commands), kvi::kFlashTableEmpty);
    EXPECT_TRUE(commands.empty());
    FlashRecord record;
    EXPECT_EQ(m_table.GetRecord(0, record), kvi::kFail);
}

TEST_F(FlashTableTest, OnlyTheFirstFileTheSearchReturnsIsRead) {
    WriteFile("KvFlash_v2.fl", "[T]\na=" + Part(0x9F, 3, 0, {1, 2, 3}, 2) + "\n");
    WriteFile("KvFlash_v1.fl", "[T]\na=" + Part(0x9F, 3, 0, {1, 2, 3}, 1) + "\nb=" + Part(0x9F, 3, 0, {1, 2, 4}, 1) + "\n");
    const std::vector<std::string> found = platform::Files().Find(Pattern());
    ASSERT_EQ(found.size(), 2u);
    m_table.Load(Pattern());
    EXPECT_EQ(m_table.FileName(), found.front());
    // Which file is first depends on the file search, so the expectations follow found.front().
    EXPECT_EQ(m_table.RecordCount(), found.front() == "KvFlash_v1.fl" ? 2u : 1u);
    EXPECT_EQ(TagOf(0), found.front() == "KvFlash_v1.fl" ? 1 : 2);
}

// The process-wide table reads "./KvFlash_v*.fl" of the working directory once.
class FlashTableInstanceTest : public FlashTableTest {
protected:
    // Resetting before and after the test makes GetInstance read this test's working directory and
    // leaves nothing behind for the next test.
    FlashTableInstanceTest() { FlashTable::ResetInstance(); }
    ~FlashTableInstanceTest() override { FlashTable::ResetInstance(); }
};

TEST_F(FlashTableInstanceTest, LoadsTheWorkingDirectorysTableOnceOnFirstUse) {
    WriteFile("KvFlash_v3.fl", "[T]\na=" + Part(0x9F, 3, 0, {1, 2, 3}, 3) + "\n");
    FlashTable* tables[2] = {};
    // Two threads make the first call at the same time, and both must get one and the same table.
    std::thread other([&] { tables[1] = FlashTable::GetInstance(); });
    tables[0] = FlashTable::GetInstance();
    other.join();
    ASSERT_EQ(tables[0], tables[1]);
    EXPECT_EQ(tables[0]->FileName(), "KvFlash_v3.fl");
    EXPECT_EQ(tables[0]->RecordCount(), 1u);

    // Rewriting the file does not change the instance, which keeps the one part it read first.
    WriteFile("KvFlash_v3.fl", "[T]\na=" + Part(0x9F, 3, 0, {1, 2, 3}, 3) + "\nb=" + Part(0x9F, 3, 0, {1, 2, 4}, 3) + "\n");
    EXPECT_EQ(FlashTable::GetInstance(), tables[0]);
    EXPECT_EQ(FlashTable::GetInstance()->RecordCount(), 1u);
}

}  // namespace
