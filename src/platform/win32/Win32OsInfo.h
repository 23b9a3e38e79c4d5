#pragma once
#include "platform/OsInfo.h"

namespace platform {

// Facts of the running Windows. The functions that older systems lack (RtlGetVersion,
// IsWow64Process, IsWow64Process2, the WOW64 redirection switches) and the deprecated legacy
// version query are looked up by name at run time; the version-information functions come from
// the system folder's version library, loaded on first use (without it no file has a version).
class Win32OsInfo : public IOsInfo {
public:
    bool Version(OsVersion& out) override;
    bool LegacyVersion(OsVersion& out) override;
    bool HasIsWow64Process() override;
    bool IsWow64Process(bool& wow64) override;
    bool HasIsWow64Process2() override;
    bool NativeMachine(uint16_t& machine) override;
    bool FileProductVersion(const std::string& path, ProductVersion& out) override;
    bool SystemDirectory(std::string& out) override;
    bool RestartSystem(const std::string& message) override;
    uint16_t SystemDefaultUiLanguage() override;
    bool DisableFsRedirection(uint64_t& token) override;
    void RevertFsRedirection(uint64_t token) override;
};

}  // namespace platform
