/*
 * Tests reading the running program's product version and the versions of other files through a
 * simulated host, plus parsing and ordering of FileVersion values. The fixture installs a virtual
 * clock, a virtual OS and a file system whose program path the test chooses, for the lifetime of
 * each test. GetProgramVersion and GetProgramVersionString then report whatever version the test
 * stored for that path with SetFileProductVersion. The FileVersion tests at the end need no host.
 */
#include "core/ProgramVersion.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/ResultCodes.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/linux/LinuxFileSystem.h"
#include "sim/host/VirtualClock.h"
#include "sim/host/VirtualOs.h"

namespace {

// The real files, with a program path of the test's choosing.
class ProgramPathFiles : public platform::LinuxFileSystem {
public:
    // Only the program path is replaced; every other file operation is the real Linux file
    // system's.
    std::string ProgramPath() override { return programPath; }
    // The version is stored under this exact text, so a test that changes the path must store
    // versions under the new one.
    std::string programPath = "C:\\Tools\\KvHubUpdate.exe";
};

class ProgramVersionTest : public ::testing::Test {
protected:
    // The host keeps only pointers to the fixture's members, so those members must outlive any
    // scope built from it.
    platform::Host MakeHost() {
        platform::Host host;
        host.clock = &clock;
        host.os = &os;
        host.files = &files;
        return host;
    }

    sim::VirtualClock clock;
    sim::VirtualOs os;
    ProgramPathFiles files;
    // Declared last, so it is constructed after clock, os and files and destroyed before them.
    platform::ScopedHost scope{MakeHost()};
};

TEST_F(ProgramVersionTest, ProgramVersionIsTheFourNumbersWrittenTogether) {
    struct Case {
        platform::ProductVersion version;
        const char* text;
    } cases[] = {
        {{1, 6, 0, 0}, "1600"},
        {{1, 6, 12, 0}, "16120"},
        {{0, 0, 0, 0}, "0000"},
        {{65535, 65535, 65535, 65535}, "65535655356553565535"},  // more than the old 12 digits
    };
    for (const auto& c : cases) {
        // Each case overwrites the version stored for the same path, so the cases do not depend on
        // one another.
        os.SetFileProductVersion(files.programPath, c.version);
        // Starting from "stale" shows the call replaces the text rather than appending to it: 1,
        // 6, 12, 0 gives "1" "6" "12" "0", which is "16120".
        std::string text = "stale";
        EXPECT_TRUE(GetProgramVersion(text));
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(ProgramVersionTest, ProgramWithoutVersionInformationGivesAnEmptyText) {
    // No version was stored for the program path, yet the call succeeds and empties the text.
    std::string text = "stale";
    EXPECT_TRUE(GetProgramVersion(text));
    EXPECT_EQ(text, "");
}

TEST_F(ProgramVersionTest, UnknownProgramPathFails) {
    // An empty program path makes both the string form and the buffer form fail.
    files.programPath.clear();
    std::string text;
    EXPECT_FALSE(GetProgramVersion(text));
    char buffer[13];
    EXPECT_FALSE(GetProgramVersionString(buffer, sizeof buffer));
}

TEST_F(ProgramVersionTest, VersionStringIsCopiedOnlyWhenItFits) {
    EXPECT_FALSE(GetProgramVersionString(nullptr, 13));

    os.SetFileProductVersion(files.programPath, {1, 6, 12, 0});
    char buffer[13];
    // Filling with 'x' proves the terminator is written; without it EXPECT_STREQ would run into
    // the x bytes.
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_TRUE(GetProgramVersionString(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "16120");

    // 20 digits do not fit into 13 bytes: nothing beyond the buffer is touched.
    os.SetFileProductVersion(files.programPath, {65535, 65535, 65535, 65535});
    // Eight guard bytes follow the 13 bytes the call is told about.
    char guarded[13 + 8];
    std::memset(guarded, 'g', sizeof guarded);
    // Twenty digits plus a terminator need 21 bytes, so 13 fails; only an empty string is left at
    // the start.
    EXPECT_FALSE(GetProgramVersionString(guarded, 13));
    EXPECT_EQ(guarded[0], '\0');
    for (size_t i = 13; i < sizeof guarded; ++i) EXPECT_EQ(guarded[i], 'g');

    // 21 bytes is the smallest buffer that holds the 20 digits and the terminator.
    char wide[21];
    ASSERT_TRUE(GetProgramVersionString(wide, sizeof wide));
    EXPECT_STREQ(wide, "65535655356553565535");
}

TEST_F(ProgramVersionTest, FileProductVersionByPath) {
    os.SetFileProductVersion("C:\\Driver\\Win10_x64\\KvHubFltService.exe", {2, 1, 0, 7});
    FileVersion version;
    // The lookup ignores letter case and treats '/' and '\\' alike.
    EXPECT_EQ(GetFileProductVersion("c:/driver/WIN10_X64/kvhubfltservice.EXE", version), kvi::kOk);
    EXPECT_EQ(version, FileVersion(2, 1, 0, 7));
    // A path with no stored version gives kReadFailed and leaves the earlier result in place.
    EXPECT_EQ(GetFileProductVersion("C:\\Driver\\x86\\KvHubFltService.exe", version), kvi::kReadFailed);
    EXPECT_EQ(version, FileVersion(2, 1, 0, 7));
}

TEST(FileVersionParse, DottedTextsGiveUpToFourParts) {
    struct Case {
        const char* text;
        FileVersion expected;
    } cases[] = {
        {"1.2", {1, 2, 0, 0}},
        {"1.6.12.0", {1, 6, 12, 0}},
        {"10", {10, 0, 0, 0}},
        {"1.2.3.4.5", {1, 2, 3, 4}},         // parts beyond the fourth are ignored
        {"1.2.3.4.x", {1, 2, 3, 4}},
        {" 7.+8.-1.9abc", {7, 8, -1, 9}},    // read as a decimal conversion reads them
        {"3.0.0.1 (beta)", {3, 0, 0, 1}},
        {"2147483647.-2147483648", {2147483647, -2147483648, 0, 0}},
    };
    for (const auto& c : cases) {
        FileVersion v(9, 9, 9, 9);
        EXPECT_TRUE(FileVersion::Parse(c.text, v)) << c.text;
        EXPECT_EQ(v, c.expected) << c.text;
    }
}

TEST(FileVersionParse, BadPartsFailWithoutChangingTheResult) {
    // Each text has an empty part, a part that is not a number, a trailing sign or space, or a
    // value outside a 32-bit int, such as 2147483648 or -2147483649.
    for (const char* text : {"", "a.b", "1..2", "1.x", "1.2.", ".1", "2147483648", "1.-2147483649",
                             "1.99999999999999999999", "1. ", "+", "1.2.3.-"}) {
        FileVersion v(9, 9, 9, 9);
        EXPECT_FALSE(FileVersion::Parse(text, v)) << text;
        // A failed parse leaves the output exactly as it was.
        EXPECT_EQ(v, FileVersion(9, 9, 9, 9)) << text;
    }
}

TEST(FileVersionOrder, FirstDifferingPartDecides) {
    // Parts compare as numbers, so 1.6 comes before 1.10, unlike a text comparison.
    EXPECT_LT(FileVersion(1, 6, 0, 0), FileVersion(1, 10, 0, 0));
    EXPECT_LT(FileVersion(1, 2, 3, 4), FileVersion(1, 2, 3, 5));
    EXPECT_LT(FileVersion(1, 99, 99, 99), FileVersion(2, 0, 0, 0));
    EXPECT_FALSE(FileVersion(1, 2, 3, 4) < FileVersion(1, 2, 3, 4));
    EXPECT_EQ(FileVersion(), FileVersion(0, 0, 0, 0));
    FileVersion parsed;
    ASSERT_TRUE(FileVersion::Parse("1.2", parsed));
    EXPECT_EQ(parsed, FileVersion(1, 2, 0, 0));
}

}  // namespace
