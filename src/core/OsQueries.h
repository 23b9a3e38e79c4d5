#pragma once
// Which Windows the program runs on, whether services exist, and a restart of the machine.
#include <string>

#include "platform/OsInfo.h"

// Version codes of GetOsVersionCode.
constexpr int kOsUnknown = -1;
constexpr int kOsWindows9x = 0;
constexpr int kOsNt50 = 1;
constexpr int kOsNt51 = 2;
constexpr int kOsNt52 = 3;
constexpr int kOsNt60 = 4;
constexpr int kOsNt61 = 5;
constexpr int kOsNt62 = 6;
constexpr int kOsNt63 = 7;
constexpr int kOsNt10 = 8;

// The version code of a version record: the Windows 9x platform gives 0, NT 5.0 to 6.3 give 1 to
// 7, NT 10 (any minor version) gives 8 when `withTen` is set; anything else -1.
int OsVersionCodeOf(const platform::OsVersion& version, bool withTen);

// True when this 32-bit program runs on 64-bit Windows (IsWow64Process; absent or failing: false).
bool Is64BitOs();
// True when the native machine is ARM64 (IsWow64Process2; absent or failing: false).
bool IsArm64Host();
// The code of the true system version (RtlGetVersion); -1 when it is unavailable.
int GetOsVersionCode();
// The major version of the true system version; 0 when it is unavailable.
double GetOsMajorVersion();
// The code of the legacy version query (GetVersionEx): 0 to 7, or -1 (it has no code 8).
int GetOsVersionCodeLegacy();

// True when the service is installed (the local service manager opens for reading and the
// service for a status query).
bool ServiceExists(const std::string& name);
// True when service "KvUsbFltService" is running.
bool IsFilterServiceRunning();
// The binary path of a service, logging its whole configuration; false (logged) on failure.
bool QueryServiceBinaryPath(const std::string& name, std::string& binaryPath);
// Starts a restart of the machine in 10 s with `message`; false when it cannot be started.
bool RebootSystem(const std::string& message);
