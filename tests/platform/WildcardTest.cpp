/*
 * Checks the wildcard helpers. WildcardMatch compares whole names without regard to case, with *
 * matching any run of characters including none and ? matching exactly one. SplitWildcardPath cuts
 * a path after its last backslash or slash into a folder that keeps that separator and a pattern,
 * with an empty folder when there is no separator.
 */
#include "platform/Wildcard.h"

#include <gtest/gtest.h>

namespace {

struct MatchCase {
    const char* pattern;
    const char* name;
    bool match;
};

// An empty pattern matches no non-empty name, while * matches even the empty name, and a trailing
// .bak defeats *.txt because the whole name must match.
TEST(Wildcard, MatchesAsWindowsDoes) {
    const MatchCase cases[] = {
        {"*.txt", "Test_Log_0.txt", true},   {"*.TXT", "test_log_0.txt", true},
        {"Test_Log_*.txt", "test_log_12.TXT", true}, {"Test_Log_*.txt", "Test_Log_0.txt.bak", false},
        {"KVHub*.ini", "KVHub.ini", true},   {"KVHub*.ini", "kvhub_dock.INI", true},
        {"KVHub*.ini", "MyKVHub.ini", false}, {"KvFlash_v*.fl", "KvFlash_v2.fl", true},
        {"?.fl", "a.fl", true},              {"?.fl", "ab.fl", false},
        {"*", "", true},                     {"", "a", false},
        {"a*b*c", "aXXbYYc", true},          {"a*b*c", "aXXbYY", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
    }
}

TEST(Wildcard, SplitsFolderFromPattern) {
    std::string_view folder, pattern;
    platform::SplitWildcardPath("C:\\tool\\Log\\Test_Log_*.txt", folder, pattern);
    EXPECT_EQ(folder, "C:\\tool\\Log\\");
    EXPECT_EQ(pattern, "Test_Log_*.txt");
    platform::SplitWildcardPath("./KVHub*.ini", folder, pattern);
    EXPECT_EQ(folder, "./");
    EXPECT_EQ(pattern, "KVHub*.ini");
    platform::SplitWildcardPath("*.fl", folder, pattern);
    EXPECT_EQ(folder, "");
    EXPECT_EQ(pattern, "*.fl");
}

}  // namespace
