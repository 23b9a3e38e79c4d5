// The Windows registry through the interface: keys of the user's hive made by the test and read
// back, and probes of the machine's hive.
#include "platform/win32/Win32Registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

using namespace platform;

constexpr const char* kTestKey = "Software\\DockToolTests\\Registry";

class Win32RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Removes whatever an interrupted earlier run left, so the count of subkeys starts from
        // only the two made below.
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
        for (const char* name : {"Alpha", "LongerName"}) {
            HKEY made = nullptr;
            const std::string path = std::string(kTestKey) + "\\" + name;
            // Each name becomes a subkey of the test key, so the key ends up with two subkeys:
            // "Alpha" and "LongerName".
            ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made,
                                      nullptr),
                      ERROR_SUCCESS);
            // The test reads through its own registry object, so the handle made here is only
            // needed to create the key.
            RegCloseKey(made);
        }
    }
    // Removes the parent of kTestKey as well, so no part of the test's tree stays in the user's
    // hive.
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\DockToolTests"); }

    Win32Registry registry;
};

TEST_F(Win32RegistryTest, SubkeysMadeInTheUsersHiveAreCountedAndListedThroughTheInterface) {
    // Starts as kNoKey, so a failed open would leave nothing for CloseKey to close.
    RegKey key = kNoKey;
    ASSERT_EQ(registry.OpenKey(kCurrentUser, kTestKey, kKeyRead, key), 0);
    uint32_t count = 0;
    EXPECT_EQ(registry.SubKeyCount(key, count), 0);
    EXPECT_EQ(count, 2u);
    std::string first, second, unchanged = "unchanged";
    // The test expects index 0 to be "Alpha" and index 1 to be "LongerName", each fitting in 64
    // characters.
    EXPECT_EQ(registry.EnumSubKey(key, 0, 64, first), 0);
    EXPECT_EQ(registry.EnumSubKey(key, 1, 64, second), 0);
    EXPECT_EQ(first + "," + second, "Alpha,LongerName");
    // A limit of 4 is too short for "LongerName" (10 characters), so kRegMoreData comes back and
    // the out string keeps its earlier value.
    EXPECT_EQ(registry.EnumSubKey(key, 1, 4, unchanged), kRegMoreData);
    EXPECT_EQ(unchanged, "unchanged");
    // Index 2 is past the two subkeys, so the enumeration reports that no items are left.
    EXPECT_EQ(registry.EnumSubKey(key, 2, 64, unchanged), kRegNoMoreItems);
    EXPECT_EQ(registry.CloseKey(key), 0);
}

TEST_F(Win32RegistryTest, AnOpenKeyOpensItsSubkeysAndMissingKeysAreNotFound) {
    RegKey parent = kNoKey;
    ASSERT_EQ(registry.OpenKey(kCurrentUser, kTestKey, kKeyRead, parent), 0);
    RegKey child = kNoKey;
    EXPECT_EQ(registry.OpenKey(parent, "Alpha", kKeyRead, child), 0);
    uint32_t count = 99;
    EXPECT_EQ(registry.SubKeyCount(child, count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(registry.CloseKey(child), 0);
    // Nonzero on purpose, so the test can see that the failed open resets the out key to kNoKey.
    RegKey missing = 1234;
    EXPECT_EQ(registry.OpenKey(parent, "Missing", kKeyRead, missing), kRegFileNotFound);
    EXPECT_EQ(missing, kNoKey);
    EXPECT_EQ(registry.CloseKey(parent), 0);
}

TEST_F(Win32RegistryTest, TheMachinesHiveIsProbedAndItsRootIsNeverClosed) {
    RegKey key = kNoKey;
    // A key found on Windows and Wine installs, opened read-only; its handle must be closed before
    // the key is reused.
    ASSERT_EQ(registry.OpenKey(kLocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", kKeyRead, key), 0);
    EXPECT_EQ(registry.CloseKey(key), 0);
    EXPECT_EQ(registry.OpenKey(kLocalMachine, "SOFTWARE\\NoSuchMaker\\NoSuchProduct", kKeyRead, key),
              kRegFileNotFound);
    // Closing the predefined root reports success but leaves it open, as the SubKeyCount through
    // that root shows.
    EXPECT_EQ(registry.CloseKey(kLocalMachine), 0);
    uint32_t count = 0;
    EXPECT_EQ(registry.SubKeyCount(kLocalMachine, count), 0);
    EXPECT_GT(count, 0u);
}

}  // namespace
