/*
 * Tests CRegistry against a virtual registry that a ScopedHost installs as the host's registry for
 * each test. The fixture adds the keys first; the tests then walk ChangeKey like a shell's change
 * of folder and check the path it keeps, when it adds a trailing backslash, how roots are named,
 * and that a wrapper holds exactly one open handle, or none when its construction failed.
 */
#include "core/CRegistry.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/Host.h"
#include "sim/host/VirtualRegistry.h"

namespace {

class CRegistryTest : public ::testing::Test {
protected:
    // HKLM\SOFTWARE\Korvane gets no subkey here, which the empty-key test relies on; the HKCU key
    // is the target of the step that crosses roots.
    CRegistryTest() {
        registry.AddKey(platform::kLocalMachine, "SOFTWARE\\Classes\\txtfile");
        registry.AddKey(platform::kLocalMachine, "SOFTWARE\\Korvane");
        registry.AddKey(platform::kCurrentUser, "Software\\Korvane");
    }
    platform::Host MakeHost() {
        platform::Host host;
        host.registry = &registry;
        return host;
    }

    sim::VirtualRegistry registry;
    // Declared after registry, so it is built after MakeHost can take the registry's address and
    // is destroyed before the registry.
    platform::ScopedHost scope{MakeHost()};
};

TEST_F(CRegistryTest, ChangeKeyMovesLikeAShellBetweenFolders) {
    CRegistry reg;
    // A new wrapper starts at the root of HKEY_LOCAL_MACHINE.
    ASSERT_EQ(reg.Path(), "HKEY_LOCAL_MACHINE\\");
    struct Step {
        const char* to;
        bool ok;
        const char* path;  // the path afterwards
    };
    // Each step starts from the path the one before left. A leading backslash names a root, a
    // plain name goes down from the current key, and the empty name, a missing key and an unknown
    // root all fail without moving.
    const Step steps[] = {
        {"  SOFTWARE\\Classes  ", true, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\"},  // blanks trimmed
        {"txtfile", true, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\txtfile\\"},
        {"nosuchkey", false, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\txtfile\\"},  // nothing changes
        {"..", true, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\"},
        {"", false, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\"},
        {"\\", true, "HKEY_LOCAL_MACHINE\\"},
        {"..", true, "HKEY_LOCAL_MACHINE\\"},  // the root's parent is the root
        {"\\HKEY_CURRENT_USER\\Software\\Korvane", true, "HKEY_CURRENT_USER\\Software\\Korvane\\"},
        {"\\HKEY_NOWHERE\\Software", false, "HKEY_CURRENT_USER\\Software\\Korvane\\"},
        {"..", true, "HKEY_CURRENT_USER\\Software\\"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.to);
        EXPECT_EQ(reg.ChangeKey(s.to, platform::kKeyRead), s.ok);
        EXPECT_EQ(reg.Path(), s.path);
        // The count stays at one after failed steps too, so a failed change keeps the old key
        // open.
        EXPECT_EQ(registry.OpenHandles(), 1u) << "the key it replaced is closed";
    }
    std::string first;
    EXPECT_TRUE(reg.GetFirstSubKeyName(first)) << "the current key is HKCU\\Software";
    EXPECT_EQ(first, "Korvane");
}

// A relative path opens exactly the key it names whatever its last character; a backslash is
// added to the path only after a letter or a digit. Each key holds one subkey that names it, and
// each neighbour one that its name cut by a character would open instead.
TEST_F(CRegistryTest, ARelativePathOpensTheKeyItNamesWhateverItEndsIn) {
    struct Ending {
        const char* to;
        const char* path;  // the path afterwards
    };
    // Endings are the letter or digit of "Foo" and "Foo2" and the backslash of "Foo\", which the
    // path keeps as one backslash; ")", ".", "_" and "}" get none.
    const Ending endings[] = {
        {"SOFTWARE\\Foo", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Foo\\"},
        {"SOFTWARE\\Foo2", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Foo2\\"},
        {"SOFTWARE\\Foo\\", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Foo\\"},
        {"SOFTWARE\\Foo (x86)", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Foo (x86)"},
        {"SOFTWARE\\Foo.", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Foo."},
        {"SOFTWARE\\Foo_", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Foo_"},
        {"SOFTWARE\\{Foo}", "HKEY_LOCAL_MACHINE\\SOFTWARE\\{Foo}"},
    };
    // "Foo (x86" and "{Foo" are what "Foo (x86)" and "{Foo}" would open if cut by their last
    // character; the "in <name>" subkey shows which key was really opened.
    for (const char* key : {"Foo", "Foo2", "Foo (x86)", "Foo (x86", "Foo.", "Foo_", "{Foo}", "{Foo"}) {
        registry.AddKey(platform::kLocalMachine, std::string("SOFTWARE\\") + key + "\\in " + key);
    }
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.to);
        CRegistry reg;
        ASSERT_TRUE(reg.ChangeKey(e.to, platform::kKeyRead));
        EXPECT_EQ(reg.Path(), e.path);
        // 9 is the length of "SOFTWARE\"; for example "SOFTWARE\Foo\" gives "Foo\", and the next
        // line cuts it to "Foo".
        std::string named(e.to + 9);  // the key's own name, after the parent level
        if (named.back() == '\\') named.pop_back();
        std::string first;
        ASSERT_TRUE(reg.GetFirstSubKeyName(first));
        EXPECT_EQ(first, "in " + named);
    }
}

TEST_F(CRegistryTest, RootsAreNamedExactlyAndAKeyWithoutSubkeysHasNoFirstOne) {
    CRegistry reg;
    // A trailing blank or a change of case gives 1; only the exact name gives 0.
    EXPECT_EQ(reg.OpenRootKey("HKEY_LOCAL_MACHINE ", platform::kKeyRead), 1);
    EXPECT_EQ(reg.OpenRootKey("hkey_local_machine", platform::kKeyRead), 1);
    EXPECT_EQ(reg.OpenRootKey("HKEY_CURRENT_USER", platform::kKeyRead), 0);
    ASSERT_TRUE(reg.ChangeKey("\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvane", platform::kKeyRead));
    // A failed lookup must leave its output untouched.
    std::string name = "unchanged";
    EXPECT_FALSE(reg.GetFirstSubKeyName(name));
    EXPECT_EQ(name, "unchanged");
}

TEST_F(CRegistryTest, TheWrapperClosesItsKeyAndAFailedConstructionLeavesNoneOpen) {
    {
        CRegistry reg;
        EXPECT_EQ(registry.OpenHandles(), 1u);
    }
    EXPECT_EQ(registry.OpenHandles(), 0u);
    // Construction opens HKEY_LOCAL_MACHINE with full access, so here it fails: the error is kept
    // in LastResult, the path is empty, and no handle stays open.
    registry.SetAdministrator(false);  // HKEY_LOCAL_MACHINE does not open with full access
    {
        CRegistry reg;
        EXPECT_EQ(reg.LastResult(), platform::kRegAccessDenied);
        EXPECT_EQ(reg.Path(), "");
        EXPECT_FALSE(reg.ChangeKey("SOFTWARE", platform::kKeyAllAccess));
        EXPECT_EQ(registry.OpenHandles(), 0u);
    }
    EXPECT_EQ(registry.OpenHandles(), 0u);
}

}  // namespace
