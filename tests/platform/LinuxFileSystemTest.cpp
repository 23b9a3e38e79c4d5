/*
 * Tests LinuxFileSystem through the program's backslash-separated paths. SetUp creates a fresh
 * directory under /tmp with mkdtemp and turns it into a backslash-form base using FromNative, and
 * TearDown deletes it. The tests check that files opened for always-write keep and extend their
 * contents, that missing files and folders are reported, that CreateFolder makes only one level,
 * that Find matches names regardless of case, and that ProgramPath uses backslashes.
 */
#include "platform/linux/LinuxFileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class LinuxFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/fs_test_XXXXXX";
        // mkdtemp replaces the XXXXXX in pattern, and dir copies the result before pattern goes
        // out of scope.
        dir = mkdtemp(pattern);
        base = platform::LinuxFileSystem::FromNative(dir) + "\\";
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    void Write(const std::string& path, const std::string& text) {
        // ReadWriteAlways opens an existing file without truncating it, and the seek to End makes
        // each Write call append.
        auto f = fs.Open(path, platform::OpenMode::ReadWriteAlways);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->Seek(0, platform::SeekFrom::End));
        size_t done = 0;
        ASSERT_TRUE(f->Write(text.data(), text.size(), done));
        ASSERT_EQ(done, text.size());
    }

    std::string dir, base;
    platform::LinuxFileSystem fs;
};

TEST_F(LinuxFileSystemTest, OpenAlwaysKeepsAndAppends) {
    Write(base + "a.txt", "one ");
    Write(base + "a.txt", "two");
    auto f = fs.Open(base + "a.txt", platform::OpenMode::Read);
    ASSERT_TRUE(f);
    uint64_t size = 0;
    ASSERT_TRUE(f->Size(size));
    EXPECT_EQ(size, 7u);
    char buf[16] = {};
    size_t done = 0;
    ASSERT_TRUE(f->Read(buf, sizeof buf, done));
    EXPECT_EQ(std::string(buf, done), "one two");
}

TEST_F(LinuxFileSystemTest, MissingFileAndFolderAreReported) {
    EXPECT_EQ(fs.Open(base + "none.txt", platform::OpenMode::Read), nullptr);
    EXPECT_FALSE(fs.Delete(base + "none.txt"));
    // A path naming a folder opens as no file.
    EXPECT_EQ(fs.Open(base, platform::OpenMode::Read), nullptr);  // a folder is not a file
}

TEST_F(LinuxFileSystemTest, CreateFolderMakesOneLevel) {
    EXPECT_TRUE(fs.CreateFolder(base + "Log\\"));
    EXPECT_TRUE(fs.IsFolder(base + "Log"));
    EXPECT_FALSE(fs.CreateFolder(base + "Log\\"));  // exists
    // CreateFolder does not create missing parents, so the two-level path fails.
    EXPECT_FALSE(fs.CreateFolder(base + "x\\y\\"));  // two levels
}

TEST_F(LinuxFileSystemTest, FindMatchesCaseInsensitivelyInNameOrder) {
    Write(base + "b_log_1.TXT", "x");
    Write(base + "B_Log_0.txt", "x");
    Write(base + "B_Log_0.txt.bak", "x");
    Write(base + "other.txt", "x");
    // The pattern matches whole names regardless of case, so "B_Log_0.txt.bak" is left out. The
    // results come back ordered by name.
    auto names = fs.Find(base + "b_log_*.txt");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "B_Log_0.txt");
    EXPECT_EQ(names[1], "b_log_1.TXT");
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(fs.Find(base + "missing\\*.txt").empty());
}

TEST_F(LinuxFileSystemTest, ProgramPathUsesBackslashes) {
    std::string path = fs.ProgramPath();
    ASSERT_FALSE(path.empty());
    // The path is returned in the program's backslash form, and Exists accepts it.
    EXPECT_EQ(path.find('/'), std::string::npos);
    EXPECT_TRUE(fs.Exists(path));
}

}  // namespace
