// The Windows host's plain facilities: files and wildcard search, the clock, GUIDs, text of the
// ANSI code page and the OS facts, as Wine's Windows gives them.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32GuidSource.h"
#include "platform/win32/Win32OsInfo.h"
#include "platform/win32/Win32Text.h"
#include "support/ScratchFolder.h"

namespace {

using namespace platform;

// Each byte is lowered through unsigned char, because std::tolower on a negative char is
// undefined.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

TEST(Win32HostTest, FilesAreWrittenReadAndFoundByWildcardsWithoutRegardToCase) {
    testing_support::ScratchFolder folder;
    Win32FileSystem files;
    const std::string path = folder.Path("Data.BIN");
    {
        auto file = files.Open(path, OpenMode::CreateAlways);
        ASSERT_NE(file, nullptr);
        size_t done = 0;
        EXPECT_TRUE(file->Write("0123456789", 10, done));
        EXPECT_EQ(done, 10u);
    }
    auto file = files.Open(path, OpenMode::Read);
    ASSERT_NE(file, nullptr);
    uint64_t size = 0;
    EXPECT_TRUE(file->Size(size));
    EXPECT_EQ(size, 10u);
    // Seeking -3 from the end of the 10-byte file lands at offset 7. The 8-byte read therefore
    // gets only 789, and done is 3.
    EXPECT_TRUE(file->Seek(-3, SeekFrom::End));
    char tail[8] = {};
    size_t done = 0;
    EXPECT_TRUE(file->Read(tail, sizeof tail, done));
    EXPECT_EQ(std::string(tail, done), "789");
    // Released before Delete, so the file is not open when it is removed.
    file.reset();

    folder.Write("other.txt", "x");
    EXPECT_TRUE(files.CreateFolder(folder.Path("Sub")));
    EXPECT_FALSE(files.CreateFolder(folder.Path("Sub"))) << "an existing folder is not created";
    EXPECT_TRUE(files.IsFolder(folder.Path("Sub")));
    // *.bin and d?ta.* both find Data.BIN, so matching ignores case. Find returns bare names
    // without the folder and leaves out other.txt and Sub.
    EXPECT_EQ(files.Find(folder.Path("*.bin")), std::vector<std::string>{"Data.BIN"});
    EXPECT_EQ(files.Find(folder.Path("d?ta.*")), std::vector<std::string>{"Data.BIN"});
    EXPECT_TRUE(files.Find(folder.Path("*.none")).empty());
    EXPECT_TRUE(files.Delete(path));
    EXPECT_FALSE(files.Exists(path));
    EXPECT_EQ(files.Open(path, OpenMode::Read), nullptr);

    // ProgramPath is the running test executable, compared in lower case so the check does not
    // depend on the path's case.
    EXPECT_TRUE(Lower(files.ProgramPath()).ends_with("\\platform_tests.exe")) << files.ProgramPath();
    EXPECT_FALSE(files.CurrentDirectory().empty());
}

TEST(Win32HostTest, TheClockSleepsAndTellsLocalTime) {
    Win32Clock clock;
    const uint64_t ms = clock.TickMs();
    const uint64_t us = clock.TickUs();
    clock.Sleep(100);
    EXPECT_GE(clock.TickMs() - ms, 80u) << "the tick count moves in steps of up to 16 ms";
    EXPECT_GE(clock.TickUs() - us, 90000u);
    LocalTime t;
    // 2026-07-01 12:00 UTC as a file time: the same day in every time zone.
    ASSERT_TRUE(clock.FileTimeToLocal(134273664000000000ULL, t));
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.month, 7);
    EXPECT_EQ(t.day, 1);
    EXPECT_GE(clock.Now().year, 2024);
}

TEST(Win32HostTest, GuidsAreNewVersionFourGuids) {
    Win32GuidSource guids;
    Guid a, b;
    ASSERT_TRUE(guids.Create(a));
    ASSERT_TRUE(guids.Create(b));
    // Two fresh GUIDs differ in data1, and the top four bits of data3 carry the version, which
    // must be 4.
    EXPECT_NE(a.data1, b.data1);
    EXPECT_EQ(a.data3 >> 12, 4);
}

TEST(Win32HostTest, TextConvertsBetweenWideAndTheAnsiCodePage) {
    AnsiCodePageCodec codec;
    std::wstring wide;
    ASSERT_TRUE(codec.AnsiToWide("Hub 0x0102", wide));
    EXPECT_EQ(wide, L"Hub 0x0102");
    std::string narrow;
    ASSERT_TRUE(codec.WideToAnsi(L"Start Update", narrow));
    EXPECT_EQ(narrow, "Start Update");
    EXPECT_TRUE(codec.WideToAnsi(L"", narrow));
    EXPECT_EQ(narrow, "");
    // Utf8ToWide decodes the six UTF-8 bytes into two wide characters, without involving the ANSI
    // code page.
    EXPECT_EQ(win32::Utf8ToWide("\xE6\x9B\xB4\xE6\x96\xB0"), L"\u66F4\u65B0");
}

TEST(Win32HostTest, TheOsFactsComeFromTheFunctionsFoundByName) {
    Win32OsInfo os;
    OsVersion version;
    ASSERT_TRUE(os.Version(version));
    EXPECT_EQ(version.platformId, kPlatformNt);
    EXPECT_GE(version.major, 5u);
    EXPECT_TRUE(os.HasIsWow64Process());
    bool wow64 = false;
    EXPECT_TRUE(os.IsWow64Process(wow64));
    uint64_t token = 0;
    // Redirection can be switched off exactly where the program runs under WOW64.
    EXPECT_EQ(os.DisableFsRedirection(token), wow64);
    // The token from a successful disable is what restores redirection afterwards.
    if (wow64) os.RevertFsRedirection(token);
    std::string system;
    ASSERT_TRUE(os.SystemDirectory(system));
    EXPECT_TRUE(Lower(system).ends_with("\\system32")) << system;
    EXPECT_NE(os.SystemDefaultUiLanguage(), 0);
    ProductVersion product{};
    // A file that does not exist yields no product version.
    EXPECT_FALSE(os.FileProductVersion(system + "\\no-such-file.dll", product));
}

}  // namespace
