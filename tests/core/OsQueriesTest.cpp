/*
 * Drives the operating-system queries through a host made of a virtual clock, a virtual OS and
 * virtual services, so each test sets the facts it needs in os.settings or services before making
 * the call. The version table covers the mapping from version records to codes, and later tests
 * cover missing query functions, failing calls, service lookup by name, reading a service's binary
 * path and the restart request. A Linux-only test runs the same queries on the real system host.
 */
#include "core/OsQueries.h"

#include <gtest/gtest.h>

#include "platform/Host.h"
#include "sim/host/VirtualClock.h"
#include "sim/host/VirtualOs.h"
#include "sim/host/VirtualServices.h"

namespace {

using platform::OsVersion;

class OsQueriesTest : public ::testing::Test {
protected:
    // Hands out the addresses of the fixture's fakes, so the host stays valid only while the
    // fixture lives.
    platform::Host MakeHost() {
        platform::Host host;
        host.clock = &clock;
        host.os = &os;
        host.services = &services;
        return host;
    }

    sim::VirtualClock clock;
    sim::VirtualOs os;
    sim::VirtualServices services;
    // Declared after the three fakes so they are built before MakeHost takes their addresses; the
    // scope puts this host in place for the whole test.
    platform::ScopedHost scope{MakeHost()};
};

struct VersionCase {
    OsVersion version;
    int code;        // GetOsVersionCode
    int legacyCode;  // GetOsVersionCodeLegacy for the same record
};

constexpr uint32_t k9x = platform::kPlatformWindows9x;
constexpr uint32_t kNt = platform::kPlatformNt;

// The rule these rows pin down: 9x records give 0, NT 5.0 to 5.2 give 1 to 3, NT 6.0 to 6.3 give 4
// to 7, and NT 10 gives 8 for any minor version, while the legacy query gives -1 for 10. Every
// other record, including 5.3, 6.4, 11.0 and Win32s, gives -1.
const VersionCase kVersionCases[] = {
    {{k9x, 4, 10, 2222}, 0, 0},           // Windows 98
    {{k9x, 4, 90, 3000}, 0, 0},           // Windows Me
    {{kNt, 4, 0, 1381}, -1, -1},          // NT 4
    {{kNt, 5, 0, 2195}, 1, 1},            // 2000
    {{kNt, 5, 1, 2600}, 2, 2},            // XP
    {{kNt, 5, 2, 3790}, 3, 3},            // Server 2003
    {{kNt, 5, 3, 0}, -1, -1},
    {{kNt, 6, 0, 6002}, 4, 4},            // Vista
    {{kNt, 6, 1, 7601}, 5, 5},            // 7
    {{kNt, 6, 2, 9200}, 6, 6},            // 8
    {{kNt, 6, 3, 9600}, 7, 7},            // 8.1
    {{kNt, 6, 4, 9841}, -1, -1},
    {{kNt, 10, 0, 19045}, 8, -1},         // 10
    {{kNt, 10, 0, 22000}, 8, -1},         // 11
    {{kNt, 10, 0, 26100}, 8, -1},         // 11 24H2
    {{kNt, 10, 1, 0}, 8, -1},             // any minor version of 10
    {{kNt, 11, 0, 0}, -1, -1},
    {{platform::kPlatformWin32s, 3, 10, 0}, -1, -1},
};

TEST_F(OsQueriesTest, VersionCodesFollowTheTable) {
    for (const auto& c : kVersionCases) {
        SCOPED_TRACE(testing::Message() << c.version.platformId << " " << c.version.major << "." << c.version.minor
                                        << "." << c.version.build);
        // Both records get the same value so the two queries are judged against one row.
        os.settings.version = c.version;
        os.settings.legacyVersion = c.version;
        EXPECT_EQ(GetOsVersionCode(), c.code);
        EXPECT_EQ(GetOsVersionCodeLegacy(), c.legacyCode);
        // The major version comes back as a double, so 10 reads as 10.0.
        EXPECT_EQ(GetOsMajorVersion(), static_cast<double>(c.version.major));
    }
}

TEST_F(OsQueriesTest, TrueAndLegacyVersionsAreAskedSeparately) {
    // A program without a manifest sees 6.2 through the legacy query on Windows 11.
    os.settings.version = {kNt, 10, 0, 22631};
    // The two records are stored apart, so one query must never answer from the other's record.
    os.settings.legacyVersion = {kNt, 6, 2, 9200};
    EXPECT_EQ(GetOsVersionCode(), 8);
    EXPECT_EQ(GetOsMajorVersion(), 10.0);
    EXPECT_EQ(GetOsVersionCodeLegacy(), 6);
}

TEST_F(OsQueriesTest, UnavailableVersionQueriesGiveUnknown) {
    // With no version available the codes fall back to -1 and the major version to 0.0.
    os.settings.hasVersion = false;
    os.settings.legacyVersionWorks = false;
    EXPECT_EQ(GetOsVersionCode(), -1);
    EXPECT_EQ(GetOsMajorVersion(), 0.0);
    EXPECT_EQ(GetOsVersionCodeLegacy(), -1);
}

// Is64BitOs is true only when IsWow64Process exists, succeeds and reports WOW64; any missing or
// failing step gives false.
TEST_F(OsQueriesTest, Is64BitOsFollowsIsWow64Process) {
    struct Case {
        bool present, fails, wow64, expected;
    } cases[] = {
        {true, false, true, true},    // 32-bit program on 64-bit Windows
        {true, false, false, false},  // 32-bit Windows
        {true, true, true, false},    // the call fails
        {false, false, true, false},  // the function does not exist
    };
    for (const auto& c : cases) {
        os.settings.hasIsWow64Process = c.present;
        os.settings.isWow64ProcessFails = c.fails;
        os.settings.wow64 = c.wow64;
        EXPECT_EQ(Is64BitOs(), c.expected) << c.present << c.fails << c.wow64;
    }
}

// Only a present, succeeding IsWow64Process2 that names Arm64 as the native machine counts; x64
// and i386 hosts, a missing function or a failed call all give false.
TEST_F(OsQueriesTest, Arm64HostOnlyWhenIsWow64Process2ReportsArm64) {
    struct Case {
        bool present, fails;
        uint16_t machine;
        bool expected;
    } cases[] = {
        {true, false, platform::kMachineArm64, true},
        {true, false, platform::kMachineAmd64, false},   // x64 host
        {true, false, platform::kMachineI386, false},
        {false, false, platform::kMachineArm64, false},  // Windows 7: no IsWow64Process2
        {true, true, platform::kMachineArm64, false},
    };
    for (const auto& c : cases) {
        os.settings.hasIsWow64Process2 = c.present;
        os.settings.isWow64Process2Fails = c.fails;
        os.settings.nativeMachine = c.machine;
        EXPECT_EQ(IsArm64Host(), c.expected) << c.present << c.fails << c.machine;
    }
}

TEST_F(OsQueriesTest, ServicesExistAndRunByName) {
    services.Add("kvusbflt");
    // The third argument marks this service as running, which is what IsFilterServiceRunning
    // reports.
    services.Add("KvUsbFltService", {}, true);
    EXPECT_TRUE(ServiceExists("kvusbflt"));
    // Lookup ignores letter case, so the upper-case name finds the same service.
    EXPECT_TRUE(ServiceExists("KVUSBFLT"));
    EXPECT_FALSE(ServiceExists("WinUsb"));
    EXPECT_TRUE(IsFilterServiceRunning());

    // Stopping the service and then removing it each turn the answer false.
    services.SetRunning("KvUsbFltService", false);
    EXPECT_FALSE(IsFilterServiceRunning());
    services.Remove("KvUsbFltService");
    EXPECT_FALSE(IsFilterServiceRunning());

    // A failure to open the service manager makes the service look absent rather than raising an
    // error.
    services.FailStep(platform::ServiceStep::OpenManager, 5);
    EXPECT_FALSE(ServiceExists("kvusbflt"));
}

// The path is read from the service's stored configuration; the other configuration fields are
// filled in only to give a complete record.
TEST_F(OsQueriesTest, BinaryPathComesFromTheConfiguration) {
    platform::ServiceConfig config;
    config.type = 0x10;
    config.startType = 2;
    config.binaryPath = "C:\\Program Files\\Korvane\\KvHubFltService.exe";
    config.account = "LocalSystem";
    config.dependencies = {"kvusbflt", "PlugPlay"};
    services.Add("KvUsbFltService", config);

    std::string path = "unchanged";
    EXPECT_FALSE(QueryServiceBinaryPath("Missing", path));
    // On failure the output string is left as it was.
    EXPECT_EQ(path, "unchanged");
    ASSERT_TRUE(QueryServiceBinaryPath("kvusbfltservice", path));
    EXPECT_EQ(path, config.binaryPath);

    path = "unchanged";
    // A failure while querying the description makes the whole query fail, even though the binary
    // path was already readable.
    services.FailStep(platform::ServiceStep::QueryDescription, 8);
    EXPECT_FALSE(QueryServiceBinaryPath("KvUsbFltService", path));
    EXPECT_EQ(path, "unchanged");
}

TEST_F(OsQueriesTest, RebootStartsARestartUnlessRefused) {
    EXPECT_TRUE(RebootSystem("Restarting to finish the driver installation"));
    os.settings.restartAllowed = false;
    EXPECT_FALSE(RebootSystem("again"));
    // Only the accepted restart is recorded, together with its message.
    EXPECT_EQ(os.Restarts(), std::vector<std::string>{"Restarting to finish the driver installation"});
}

// Linux's own host only: on Windows the last call would restart the machine.
#ifndef _WIN32
TEST(OsQueriesOnLinux, TheLinuxHostHasNoWindowsFacts) {
    // The real host on Linux has no Windows version, WOW64, services or restart, so each query
    // gives its empty or failing answer.
    platform::ScopedHost scope(platform::SystemHost());
    EXPECT_EQ(GetOsVersionCode(), -1);
    EXPECT_FALSE(Is64BitOs());
    EXPECT_FALSE(IsArm64Host());
    EXPECT_FALSE(ServiceExists("kvusbflt"));
    std::string path;
    EXPECT_FALSE(QueryServiceBinaryPath("kvusbflt", path));
    EXPECT_FALSE(RebootSystem("no"));
}
#endif

}  // namespace
