/*
 * Answers questions about the host Windows and its services through platform::Os() and
 * platform::Services(). Raw version records become kOs codes through OsVersionCodeOf: the modern
 * query allows code 8 for NT 10, the legacy query does not. Service queries log each failed step
 * as an error and a found configuration as info lines.
 */
#include "core/OsQueries.h"

#include "core/Log.h"
#include "platform/Host.h"
#include "platform/Services.h"

namespace {

constexpr const char* kFilterService = "KvUsbFltService";

int NtVersionCode(uint32_t major, uint32_t minor, bool withTen) {
    // The codes are consecutive: NT 5.1 gives kOsNt50 + 1 = 2 and NT 6.3 gives 4 + 3 = 7; minor
    // versions beyond these ranges fall through to kOsUnknown.
    if (major == 5 && minor <= 2) return kOsNt50 + static_cast<int>(minor);
    if (major == 6 && minor <= 3) return kOsNt60 + static_cast<int>(minor);
    // Any minor version of 10 maps to 8, but only with withTen; the legacy query passes false, so
    // 10.0 gives -1.
    if (major == 10 && withTen) return kOsNt10;
    return kOsUnknown;
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    // The separator goes only before the second and later names: {"a", "b"} gives "a, b".
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

void LogServiceFailure(const platform::ServiceFailure& failure) {
    const int error = static_cast<int>(failure.error);
    // Each failed step logs its own line; ServiceStep::None logs nothing.
    switch (failure.step) {
        case platform::ServiceStep::OpenManager: Log(kLogError, "OpenSCManager failed (%d)\n", error); break;
        case platform::ServiceStep::OpenService: Log(kLogError, "OpenService failed (%d)\n", error); break;
        case platform::ServiceStep::QueryConfig: Log(kLogError, "QueryServiceConfig failed (%d)", error); break;
        case platform::ServiceStep::QueryDescription: Log(kLogError, "QueryServiceConfig2 failed (%d)", error); break;
        case platform::ServiceStep::AllocConfig: Log(kLogError, "LocalAlloc lpsc failed (%d)", error); break;
        case platform::ServiceStep::AllocDescription: Log(kLogError, "LocalAlloc lpsd failed (%d)", error); break;
        case platform::ServiceStep::None: break;
    }
}

void LogServiceConfig(const std::string& name, const platform::ServiceConfig& c) {
    Log(kLogInfo, "%s configuration: \n", name.c_str());
    Log(kLogInfo, "  Type: 0x%x\n", c.type);
    Log(kLogInfo, "  Start Type: 0x%x\n", c.startType);
    Log(kLogInfo, "  Error Control: 0x%x\n", c.errorControl);
    Log(kLogInfo, "  Binary path: %s\n", c.binaryPath.c_str());
    Log(kLogInfo, "  Account: %s\n", c.account.c_str());
    // Optional fields print only when present: an empty description, load-order group or
    // dependency list is skipped, as is a tag of 0.
    if (!c.description.empty()) Log(kLogInfo, "  Description: %s\n", c.description.c_str());
    if (!c.loadOrderGroup.empty()) Log(kLogInfo, "  Load order group: %s\n", c.loadOrderGroup.c_str());
    if (c.tagId != 0) Log(kLogInfo, "  Tag ID: %d\n", static_cast<int>(c.tagId));
    if (!c.dependencies.empty()) Log(kLogInfo, "  Dependencies: %s\n", JoinNames(c.dependencies).c_str());
}

}  // namespace

int OsVersionCodeOf(const platform::OsVersion& version, bool withTen) {
    if (version.platformId == platform::kPlatformWindows9x) return kOsWindows9x;
    if (version.platformId != platform::kPlatformNt) return kOsUnknown;
    return NtVersionCode(version.major, version.minor, withTen);
}

bool Is64BitOs() {
    platform::IOsInfo& os = platform::Os();
    // Without IsWow64Process the answer is false; a failing call is logged and also answers false.
    if (!os.HasIsWow64Process()) return false;
    bool wow64 = false;
    if (!os.IsWow64Process(wow64)) {
        Log(kLogError, "Call fnIsWow64Process Error!\n");
        return false;
    }
    return wow64;
}

bool IsArm64Host() {
    platform::IOsInfo& os = platform::Os();
    uint16_t machine = 0;
    // NativeMachine is asked only when IsWow64Process2 exists, and a failing query gives false.
    return os.HasIsWow64Process2() && os.NativeMachine(machine) && machine == platform::kMachineArm64;
}

int GetOsVersionCode() {
    platform::OsVersion version;
    if (!platform::Os().Version(version)) return kOsUnknown;
    return OsVersionCodeOf(version, true);
}

double GetOsMajorVersion() {
    platform::OsVersion version;
    if (!platform::Os().Version(version)) return 0;
    return static_cast<double>(version.major);
}

int GetOsVersionCodeLegacy() {
    platform::OsVersion version;
    if (!platform::Os().LegacyVersion(version)) return kOsUnknown;
    return OsVersionCodeOf(version, false);
}

bool ServiceExists(const std::string& name) { return platform::Services().Exists(name); }

bool IsFilterServiceRunning() { return platform::Services().IsRunning(kFilterService); }

bool QueryServiceBinaryPath(const std::string& name, std::string& binaryPath) {
    platform::ServiceConfig config;
    platform::ServiceFailure failure;
    if (!platform::Services().QueryConfig(name, config, failure)) {
        LogServiceFailure(failure);
        return false;
    }
    // The configuration is logged before the path is copied; on failure binaryPath is left as it
    // was.
    LogServiceConfig(name, config);
    binaryPath = config.binaryPath;
    return true;
}

bool RebootSystem(const std::string& message) { return platform::Os().RestartSystem(message); }
