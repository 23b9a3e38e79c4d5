/*
 * Tests the two INI readers: inih through InihIniLoader, and ProfileIniLoader. Both are loaded
 * from files in a scratch folder, and each parameterized test runs once per reader on the same
 * settings text. Beforehand, IniInteger is checked to parse like strtol with base 0 and clamp the
 * result to 32 bits. The shared tests cover case-insensitive lookup, trimmed values, integer
 * parsing, file-order listings and defaults for a missing file. Two separate suites show where the
 * readers differ on repeated keys, repeated sections, inline comments and quotes.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/IniInteger.h"
#include "platform/IniReader.h"
#include "platform/ProfileIniLoader.h"
#include "platform/linux/InihIniLoader.h"
#include "support/ScratchFolder.h"

namespace {

using Names = std::vector<std::string>;
using testing_support::ScratchFolder;

TEST(IniIntegerTest, ReadsAsStrtolWithA32BitLong) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    // Base comes from the prefix, as with strtol: "010" is octal 8, while "08" stops at the 8 and
    // gives 0. Parsing stops at the first invalid character, so "12ab" gives 12 and "0x" gives 0.
    // Overflow clamps to INT32_MAX or INT32_MIN. Text with no leading number returns the default,
    // -1.
    const Case cases[] = {
        {"500", 500},          {"0x1F4", 500},       {"0X1f4", 500},         {"010", 8},
        {"08", 0},             {"  -12", -12},       {"+5", 5},              {"12ab", 12},
        {"0x", 0},             {"2147483647", INT32_MAX},                    {"2147483648", INT32_MAX},
        {"0xFFFFFFFF", INT32_MAX},                   {"-2147483648", INT32_MIN},
        {"-0x80000001", INT32_MIN},                  {"99999999999999999999999", INT32_MAX},
        {"abc", -1},           {"", -1},             {"-", -1},              {"- 5", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::IniInteger(c.text, -1), c.expected);
    }
}

// A settings file of the kind the system reads, on which both readers must agree.
const char* const kSettings =
    "; settings\r\n"
    "[KVHub]\r\n"
    "ConfigUI=FullFunc\r\n"
    "Capability2 = 0x10\r\n"
    "ResetTimeoutMs=0x1F4\r\n"
    "Octal=010\r\n"
    "Negative=-12\r\n"
    "Big=0xFFFFFFFF\r\n"
    "Text=12ab\r\n"
    "NotNumber=abc\r\n"
    "Empty=\r\n"
    "Spaces =  a b  \r\n"
    "Path=C:\\Tools\\fw.bin\r\n"
    "\r\n"
    "[Scaler]\r\n"
    "ExtraFlashSwWp=0xEF4016\r\n"
    "[0xEF4016]\r\n"
    "Part1=9F 3 EF 40 16\r\n"
    "Part10=2\r\n"
    "Part2=3\r\n";

class IniReaderTest : public ::testing::TestWithParam<const char*> {
protected:
    // Each call writes the text to s.ini in the scratch folder and loads it with the reader chosen
    // by the test parameter.
    std::unique_ptr<platform::IIniReader> Load(const std::string& text) {
        folder.Write("s.ini", text);
        return Loader().Load(folder.Path("s.ini"));
    }
    platform::IIniLoader& Loader() {
        // Any parameter other than "inih" selects the profile reader.
        if (std::string(GetParam()) == "inih") return inih;
        return profile;
    }

    ScratchFolder folder;
    platform::InihIniLoader inih;
    platform::ProfileIniLoader profile;
};

TEST_P(IniReaderTest, StringsOfASettingsFile) {
    struct Case {
        const char* section;
        const char* key;
        const char* expected;  // default "dflt"
    };
    const Case cases[] = {
        {"KVHub", "ConfigUI", "FullFunc"},   {"kvhub", "CONFIGUI", "FullFunc"}, {"KVHub", "Spaces", "a b"},
        {"KVHub", "Empty", ""},               {"KVHub", "Missing", "dflt"},      {"Nope", "ConfigUI", "dflt"},
        {"KVHub", "Path", "C:\\Tools\\fw.bin"}, {"0xef4016", "part1", "9F 3 EF 40 16"},
    };
    auto reader = Load(kSettings);
    EXPECT_EQ(reader->ParseError(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(reader->GetString(c.section, c.key, "dflt"), c.expected);
    }
}

TEST_P(IniReaderTest, IntegersOfASettingsFile) {
    struct Case {
        const char* key;
        int32_t expected;  // default -5
    };
    const Case cases[] = {
        {"ResetTimeoutMs", 500}, {"Capability2", 16}, {"Octal", 8},      {"Negative", -12}, {"Big", INT32_MAX},
        {"Text", 12},            {"NotNumber", -5},   {"Empty", -5},     {"Missing", -5},
    };
    auto reader = Load(kSettings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(reader->GetInteger("KVHub", c.key, -5), c.expected);
    }
}

TEST_P(IniReaderTest, SectionsAndKeysInFileOrder) {
    auto reader = Load(kSettings);
    // Names keep their original case and file order, while the section passed to Keys matches
    // regardless of case.
    EXPECT_EQ(reader->Sections(), (Names{"KVHub", "Scaler", "0xEF4016"}));
    EXPECT_EQ(reader->Keys("0xef4016"), (Names{"Part1", "Part10", "Part2"}));
    EXPECT_EQ(reader->Keys("Scaler"), (Names{"ExtraFlashSwWp"}));
    EXPECT_TRUE(reader->Keys("Nope").empty());
}

TEST_P(IniReaderTest, RepeatedKeyIsListedOnceAsFirstWritten) {
    auto reader = Load("[S]\nAlpha=1\nbeta=2\nALPHA=3\n");
    // ALPHA repeats Alpha under a different case and is listed once, spelled as first written.
    EXPECT_EQ(reader->Keys("s"), (Names{"Alpha", "beta"}));
}

TEST_P(IniReaderTest, MissingFileGivesDefaultsAndError) {
    auto reader = Loader().Load(folder.Path("none.ini"));
    ASSERT_NE(reader, nullptr);
    // A missing file still yields a reader. ParseError is -1, and every query returns its default
    // or an empty list.
    EXPECT_EQ(reader->ParseError(), -1);
    EXPECT_EQ(reader->GetString("S", "k", "d"), "d");
    EXPECT_EQ(reader->GetInteger("S", "k", 7), 7);
    EXPECT_TRUE(reader->Sections().empty());
    EXPECT_TRUE(reader->Keys("S").empty());
}

INSTANTIATE_TEST_SUITE_P(BothReaders, IniReaderTest, ::testing::Values("inih", "profile"),
                         [](const auto& info) { return std::string(info.param); });

// Where inih's own rules show (files the system does not write this way).
TEST(InihIniLoaderTest, FollowsInihForRepeatsCommentsAndBadLines) {
    ScratchFolder folder;
    folder.Write("x.ini",
                 "top=0\n"
                 "[S]\n"
                 "k=1 ; inline comment\n"
                 "not a key line\n"
                 "q=\"quoted\"\n"
                 "K=2\n"
                 "[s]\n"
                 "j=4\n");
    // inih removes the inline comment and keeps the quotes. It files "top" under the empty section
    // and merges "[s]" into S, which is why j is listed among S's keys.
    auto reader = platform::InihIniLoader().Load(folder.Path("x.ini"));
    EXPECT_EQ(reader->ParseError(), 4);             // the first bad line; the rest still counts
    EXPECT_EQ(reader->GetString("S", "k", ""), "1\n2");  // repeats joined
    EXPECT_EQ(reader->GetString("S", "q", ""), "\"quoted\"");
    EXPECT_EQ(reader->GetString("", "top", ""), "0");
    EXPECT_EQ(reader->Sections(), (Names{"", "S"}));
    EXPECT_EQ(reader->Keys("S"), (Names{"k", "q", "j"}));
}

TEST(ProfileIniLoaderTest, FollowsTheProfileRulesForRepeatsAndQuotes) {
    ScratchFolder folder;
    // Inline ';' and the text after it are kept, and quotes are stripped.
    folder.Write("x.ini", "top=0\n[S]\nk=1 ; not a comment\nq=\"quoted\"\nK=2\n[s]\nj=4\n");
    auto reader = platform::ProfileIniLoader().Load(folder.Path("x.ini"));
    EXPECT_EQ(reader->ParseError(), 0);
    // The repeated K keeps the first value. Keys before any section, and keys under the repeated
    // "[s]" header, are not read.
    EXPECT_EQ(reader->GetString("S", "k", ""), "1 ; not a comment");
    EXPECT_EQ(reader->GetString("S", "q", ""), "quoted");
    EXPECT_EQ(reader->GetString("S", "j", "none"), "none");
    EXPECT_EQ(reader->Sections(), (Names{"S"}));
}

TEST(ProfileIniLoaderTest, ReadsValuesLongerThanItsFirstBuffer) {
    ScratchFolder folder;
    std::string longValue(5000, 'v');
    // A 5000-character value must come back whole.
    folder.Write("x.ini", "[S]\nk=" + longValue + "\n");
    auto reader = platform::ProfileIniLoader().Load(folder.Path("x.ini"));
    EXPECT_EQ(reader->GetString("S", "k", ""), longValue);
}

}  // namespace
