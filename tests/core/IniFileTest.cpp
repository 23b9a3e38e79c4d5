/*
 * Checks IniFile: locating the settings file and the flash table beside the program, and reading
 * and writing keys and sections. The fixture puts the program in prog and the working directory in
 * work, so each test shows which of the two folders a lookup uses.
 */
#include "core/IniFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Host.h"
#include "support/ScratchFolder.h"

namespace {

using testing_support::RebasedFileSystem;
using testing_support::ScratchFolder;

// The program runs from "<scratch>\prog\Tool.exe"; the working directory is "<scratch>\work".
class IniFileTest : public ::testing::Test {
protected:
    IniFileTest()
        : files(folder.Path("work"), folder.Path("prog\\Tool.exe")), host(testing_support::FilesHost(files)) {
        // Writing a .keep file creates each of the two folders.
        folder.Write("work/.keep", "");
        folder.Write("prog/.keep", "");
    }

    ScratchFolder folder;
    RebasedFileSystem files;
    platform::ScopedHost host;
};

TEST_F(IniFileTest, FindSettingsFilePrefersKVHubIniThenTheFirstIni) {
    struct Case {
        std::vector<const char*> files;
        const char* expected;  // null: not found
    };
    const Case cases[] = {
        {{"a.ini", "KVHub.ini", "z.ini"}, "KVHub.ini"},
        {{"zeta.ini", "Beta.ini", "alpha.INI"}, "alpha.INI"},  // the directory order
        {{"notes.txt", "KVHub.ini.bak"}, nullptr},
        {{}, nullptr},
    };
    // Each round uses a new program folder, prog0 to prog3, so files from earlier rounds are not
    // listed.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(round);
        std::string prog = "prog" + std::to_string(round++);
        files = RebasedFileSystem(folder.Path("work"), folder.Path(prog + "\\Tool.exe"));
        folder.Write(prog + "/.keep", "");
        for (const char* f : c.files) folder.Write(prog + "/" + f, "[KVHub]\n");
        // Starts with text, so the check can see that a failed search leaves an empty string.
        char out[260] = "junk";
        ASSERT_EQ(IniFile::FindSettingsFile(out, sizeof out), c.expected != nullptr);
        EXPECT_EQ(std::string(out), c.expected ? folder.Path(prog + "\\" + c.expected) : "");
    }
}

TEST_F(IniFileTest, FindSettingsFileFailsWhenThePathDoesNotFit) {
    folder.Write("prog/KVHub.ini", "");
    std::string full = folder.Path("prog\\KVHub.ini");
    // A buffer exactly as long as the path has no room for the terminating zero, so the search
    // fails and leaves an empty string; one byte more is enough.
    std::vector<char> out(full.size(), 'x');
    EXPECT_FALSE(IniFile::FindSettingsFile(out.data(), out.size()));
    EXPECT_EQ(out[0], '\0');
    out.resize(full.size() + 1);
    EXPECT_TRUE(IniFile::FindSettingsFile(out.data(), out.size()));
    EXPECT_EQ(std::string(out.data()), full);
}

TEST_F(IniFileTest, ProgramPathWithoutFolderSearchesTheWorkingDirectory) {
    // A program path with no folder part makes the search run in the working directory, and the
    // result is the bare file name.
    files = RebasedFileSystem(folder.Path("work"), "Tool.exe");
    folder.Write("work/only.ini", "");
    char out[260] = {};
    ASSERT_TRUE(IniFile::FindSettingsFile(out, sizeof out));
    EXPECT_STREQ(out, "only.ini");
}

TEST_F(IniFileTest, FindFlashTableFileFollowsTheSameRule) {
    char out[kFlashTablePathSize] = {};
    EXPECT_FALSE(FindFlashTableFile(out));
    folder.Write("prog/b.fl", "");
    folder.Write("prog/a.fl", "");
    // Without KVFlash.fl, the first .fl of the listing is taken; once KVFlash.fl exists, it wins
    // over a.fl.
    ASSERT_TRUE(FindFlashTableFile(out));
    EXPECT_EQ(std::string(out), folder.Path("prog\\a.fl"));
    folder.Write("prog/KVFlash.fl", "");
    ASSERT_TRUE(FindFlashTableFile(out));
    EXPECT_EQ(std::string(out), folder.Path("prog\\KVFlash.fl"));
}

TEST_F(IniFileTest, ReadsAndWritesThroughTheProfileFunctions) {
    folder.Write("prog/KVHub.ini", "[Log]\nEnableLog=1\nLogPath=\"C:\\logs\"\n[Empty]\n");
    IniFile ini;
    ini.SetPath(folder.Path("prog\\KVHub.ini"));
    char value[kIniValueSize];
    // GetString returns the length it stored: the quotes around C:\logs are removed, leaving 7
    // characters, while a missing key gives 0 and an empty value.
    EXPECT_EQ(ini.GetString("LogPath", "Log", value), 7u);
    EXPECT_STREQ(value, "C:\\logs");
    EXPECT_EQ(ini.GetString("Missing", "Log", value), 0u);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(ini.GetInt("EnableLog", "Log", 0), 1u);
    EXPECT_EQ(ini.GetInt("DebugLevel", "Log", 0x13), 0x13u);
    // Section names match without case.
    EXPECT_TRUE(ini.SectionExists("log"));
    EXPECT_FALSE(ini.SectionExists("Empty"));  // no keys
    EXPECT_FALSE(ini.SectionExists("None"));

    // WriteString takes the value first, then the key and the section.
    EXPECT_TRUE(ini.WriteString("0", "EnableLog", "Log"));
    EXPECT_EQ(ini.GetInt("EnableLog", "Log", 1), 0u);
}

TEST_F(IniFileTest, GetStringCutsLongValuesTo259Characters) {
    std::string longValue(300, 'v');
    folder.Write("prog/KVHub.ini", "[S]\nk=" + longValue + "\n");
    IniFile ini(folder.Path("prog\\KVHub.ini"));
    char value[kIniValueSize];
    // The 300-character value is cut to its first 259 characters.
    EXPECT_EQ(ini.GetString("k", "S", value), 259u);
    EXPECT_EQ(std::string(value), longValue.substr(0, 259));
}

TEST_F(IniFileTest, ReadSectionListsTheLinesAndCutsLongOnes) {
    std::string longValue(300, 'x');
    folder.Write("prog/KVHub.ini", "[Items]\nItem0 = Hub\n;note\nItem1=\"PD\"\nLong=" + longValue + "\n[Other]\nk=v\n");
    IniFile ini(folder.Path("prog\\KVHub.ini"));
    std::vector<std::string> lines{"stale"};
    // Three lines: the comment line is skipped, spaces around the equals sign are removed, quotes
    // are kept, and the long line is cut to 259 characters; the section name matches without case.
    ASSERT_EQ(ini.ReadSection("items", lines), 3);
    EXPECT_EQ(lines[0], "Item0=Hub");
    EXPECT_EQ(lines[1], "Item1=\"PD\"");
    EXPECT_EQ(lines[2], ("Long=" + longValue).substr(0, 259));
    // A missing section also empties the vector, so stale entries do not survive the call.
    EXPECT_EQ(ini.ReadSection("None", lines), 0);
    EXPECT_TRUE(lines.empty());
}

TEST_F(IniFileTest, ReadSectionOfAMissingOrEmptyFileIsEmpty) {
    std::vector<std::string> lines{"stale"};
    IniFile missing(folder.Path("prog\\none.ini"));
    EXPECT_EQ(missing.ReadSection("S", lines), 0);
    EXPECT_TRUE(lines.empty());
    folder.Write("prog/empty.ini", "");
    IniFile empty(folder.Path("prog\\empty.ini"));
    EXPECT_EQ(empty.ReadSection("S", lines), 0);
}

}  // namespace
