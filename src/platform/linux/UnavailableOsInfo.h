#pragma once
// The Linux machine is no Windows: its own facts are not turned into Windows facts. Every version
// query is unavailable, neither IsWow64 function exists, no file carries version information, no
// restart is started, the user interface speaks US English and the service manager cannot be
// opened. Tests and the Linux program
// install the virtual host's OS facts and services instead.
#include <cerrno>

#include "platform/OsInfo.h"
#include "platform/Services.h"

namespace platform {

class UnavailableOsInfo : public IOsInfo {
public:
    bool Version(OsVersion&) override { return false; }
    bool LegacyVersion(OsVersion&) override { return false; }
    bool HasIsWow64Process() override { return false; }
    bool IsWow64Process(bool&) override { return false; }
    bool HasIsWow64Process2() override { return false; }
    bool NativeMachine(uint16_t&) override { return false; }
    bool FileProductVersion(const std::string&, ProductVersion&) override { return false; }
    bool SystemDirectory(std::string&) override { return false; }
    bool RestartSystem(const std::string&) override { return false; }
    uint16_t SystemDefaultUiLanguage() override { return kLangIdEnglishUs; }
    bool DisableFsRedirection(uint64_t&) override { return false; }
    void RevertFsRedirection(uint64_t) override {}
};

class UnavailableServiceManager : public IServiceManager {
public:
    bool Exists(const std::string&) override { return false; }
    bool IsRunning(const std::string&) override { return false; }
    bool QueryConfig(const std::string&, ServiceConfig&, ServiceFailure& failure) override {
        failure = {ServiceStep::OpenManager, static_cast<uint32_t>(ENOSYS)};
        return false;
    }
};

}  // namespace platform
