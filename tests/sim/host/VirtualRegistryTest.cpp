/*
 * Exercises the simulated registry: keys are added and removed by path, opened through handles
 * that carry an access right, and values are stored as typed bytes under a key. Paths and value
 * names match without regard to case, subkeys enumerate by name without regard to case, and each
 * open handle is counted until it is closed. The second test covers the 32-bit view, which sends
 * local-machine SOFTWARE paths under Wow6432Node, and shows that without administrator rights full
 * access to the local-machine hive is refused.
 */
#include "sim/host/VirtualRegistry.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(VirtualRegistry, KeysOpenWithoutCaseListInOrderAndCountTheirHandles) {
    sim::VirtualRegistry r;
    r.AddKey(kLocalMachine, "SOFTWARE\\Zeta");
    // The two paths differ in case yet share one Software key, so that key ends up with exactly
    // two subkeys.
    r.AddKey(kLocalMachine, "software\\alpha\\1.0");
    RegKey key = kNoKey;
    ASSERT_EQ(r.OpenKey(kLocalMachine, "Software", kKeyRead, key), 0);
    uint32_t count = 0;
    ASSERT_EQ(r.SubKeyCount(key, count), 0);
    EXPECT_EQ(count, 2u);
    std::string name;
    ASSERT_EQ(r.EnumSubKey(key, 0, 255, name), 0);
    EXPECT_EQ(name, "alpha");
    // The limit counts bytes including the terminating zero, so "Zeta" needs 4 + 1 = 5 and does
    // not fit in 4.
    EXPECT_EQ(r.EnumSubKey(key, 1, 4, name), kRegMoreData) << "\"Zeta\" and its zero need 5 bytes";
    // Index 2 is one past the last of the two subkeys.
    EXPECT_EQ(r.EnumSubKey(key, 2, 255, name), kRegNoMoreItems);
    RegKey missing = kNoKey;
    // A failed open leaves no handle behind, so the count below is still 1.
    EXPECT_EQ(r.OpenKey(key, "beta", kKeyRead, missing), kRegFileNotFound);
    EXPECT_EQ(r.OpenHandles(), 1u);
    EXPECT_EQ(r.CloseKey(key), 0);
    // A second close of the same handle is refused and does not change the count.
    EXPECT_EQ(r.CloseKey(key), kRegInvalidHandle);
    EXPECT_EQ(r.OpenHandles(), 0u);
    // The path matches without regard to case, and the key's subtree goes with it, so 1.0 vanishes
    // while its sibling Zeta stays.
    r.RemoveKey(kLocalMachine, "SOFTWARE\\ALPHA");
    EXPECT_FALSE(r.KeyExists(kLocalMachine, "SOFTWARE\\alpha\\1.0"));
    EXPECT_TRUE(r.KeyExists(kLocalMachine, "SOFTWARE\\Zeta"));
}

TEST(VirtualRegistry, ThirtyTwoBitViewAndAdministratorRights) {
    sim::VirtualRegistry r;
    r.AddKey(kLocalMachine, "SOFTWARE\\Wow6432Node\\Korvane");
    r.AddKey(kCurrentUser, "Software\\Korvane");
    r.SetRedirect32(true);
    RegKey key = kNoKey;
    EXPECT_EQ(r.OpenKey(kLocalMachine, "SOFTWARE\\Korvane", kKeyRead, key), 0) << "redirected to Wow6432Node";
    // A path that already names Wow6432Node is not sent there a second time.
    EXPECT_EQ(r.OpenKey(kLocalMachine, "SOFTWARE\\Wow6432Node\\Korvane", kKeyRead, key), 0) << "named itself";
    r.SetAdministrator(false);
    // Without administrator rights, full access to the local machine is denied while read access
    // still succeeds.
    EXPECT_EQ(r.OpenKey(kLocalMachine, "SOFTWARE\\Korvane", kKeyAllAccess, key), kRegAccessDenied);
    EXPECT_EQ(r.OpenKey(kLocalMachine, "SOFTWARE\\Korvane", kKeyRead, key), 0);
    EXPECT_EQ(r.OpenKey(kCurrentUser, "Software\\Korvane", kKeyAllAccess, key), 0) << "the user's own keys";
}

}  // namespace

namespace {

using namespace platform;

TEST(VirtualRegistry, TextValuesAreStoredWithTheirZeroReadWithinALimitAndNeedTheRightToSet) {
    sim::VirtualRegistry r;
    r.AddKey(kCurrentUser, "Software\\Korvane\\App");
    RegKey readOnly = kNoKey, full = kNoKey;
    ASSERT_EQ(r.OpenKey(kCurrentUser, "Software\\Korvane\\App", kKeyRead, readOnly), 0);
    ASSERT_EQ(r.OpenKey(kCurrentUser, "software\\korvane\\app", kKeyAllAccess, full), 0);

    // A handle opened with kKeyRead cannot set a value.
    EXPECT_EQ(r.SetTextValue(readOnly, "Path", "C:\\a.exe"), kRegAccessDenied);
    EXPECT_EQ(r.SetTextValue(full, "Path", "C:\\a.exe"), 0);
    // The text is stored with its terminating zero, so 8 characters take 9 bytes, and "PATH" finds
    // the value named "Path".
    EXPECT_EQ(r.ValueBytes(kCurrentUser, "Software\\Korvane\\App", "PATH"),
              (std::vector<uint8_t>{'C', ':', '\\', 'a', '.', 'e', 'x', 'e', 0}));

    uint32_t type = kRegNone;
    std::vector<uint8_t> data;
    EXPECT_EQ(r.QueryValue(readOnly, "path", 9, type, data), 0) << "a read needs no right to set";
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(data.size(), 9u);
    // The 9 stored bytes exceed the limit of 8, and the data come back empty rather than cut
    // short.
    EXPECT_EQ(r.QueryValue(readOnly, "Path", 8, type, data), kRegMoreData) << "the zero counts";
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(r.QueryValue(readOnly, "Other", 260, type, data), kRegFileNotFound);

    EXPECT_EQ(r.DeleteValue(readOnly, "Path"), kRegAccessDenied);
    EXPECT_EQ(r.DeleteValue(full, "Path"), 0);
    EXPECT_EQ(r.DeleteValue(full, "Path"), kRegFileNotFound);
    EXPECT_FALSE(r.ValueBytes(kCurrentUser, "Software\\Korvane\\App", "Path"));

    // PutValue stores the bytes exactly as given, even under kRegSz.
    r.PutValue(kCurrentUser, "Software\\Korvane\\App", "Raw", kRegSz, {'a', 'b'});
    EXPECT_EQ(r.QueryValue(full, "Raw", 260, type, data), 0);
    EXPECT_EQ(data, (std::vector<uint8_t>{'a', 'b'})) << "stored as put, without a zero";
    r.RemoveKey(kCurrentUser, "Software\\Korvane");
    EXPECT_FALSE(r.ValueBytes(kCurrentUser, "Software\\Korvane\\App", "Raw")) << "values go with their key";
    EXPECT_EQ(r.CloseKey(readOnly), 0);
    EXPECT_EQ(r.CloseKey(full), 0);
}

}  // namespace
