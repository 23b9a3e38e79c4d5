#pragma once
// The virtual host's Windows facts: version, WOW64, the native machine, which of the run-time
// looked-up functions exist, the UI languages and the product versions of files by path.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/OsInfo.h"

namespace sim {

class VirtualOs : public platform::IOsInfo {
public:
    struct Settings {
        bool hasVersion = true;  // RtlGetVersion can be found
        platform::OsVersion version{platform::kPlatformNt, 10, 0, 19045};
        bool legacyVersionWorks = true;
        // GetVersionEx of a program without a compatibility manifest stops at 6.2.
        platform::OsVersion legacyVersion{platform::kPlatformNt, 6, 2, 9200};
        bool hasIsWow64Process = true;
        bool isWow64ProcessFails = false;
        bool wow64 = true;  // the 32-bit program runs on 64-bit Windows
        bool hasIsWow64Process2 = true;
        bool isWow64Process2Fails = false;
        uint16_t nativeMachine = platform::kMachineAmd64;
        bool restartAllowed = true;  // the shutdown privilege can be enabled
        std::string systemDirectory = "C:\\Windows\\System32";  // empty: it cannot be read
        // The system's default UI language (the installation's), and the one the user chose for
        // their own account, which may differ; the OS facts report the system's alone.
        uint16_t systemUiLanguage = platform::kLangIdEnglishUs;
        uint16_t userUiLanguage = platform::kLangIdEnglishUs;
    };

    // Windows 10 22H2 on x64 by default; change `settings` before use.
    Settings settings;

    // Paths compare as on Windows: letters without regard to case, '/' and '\' alike.
    void SetFileProductVersion(const std::string& path, const platform::ProductVersion& version);
    void RemoveFileProductVersion(const std::string& path);
    // The messages of the restarts started, in order.
    std::vector<std::string> Restarts() const;

    bool Version(platform::OsVersion& out) override;
    bool LegacyVersion(platform::OsVersion& out) override;
    bool HasIsWow64Process() override;
    bool IsWow64Process(bool& wow64) override;
    bool HasIsWow64Process2() override;
    bool NativeMachine(uint16_t& machine) override;
    bool FileProductVersion(const std::string& path, platform::ProductVersion& out) override;
    bool SystemDirectory(std::string& out) override;
    bool RestartSystem(const std::string& message) override;
    uint16_t SystemDefaultUiLanguage() override;
    // Redirection is switched off while the depth is above 0 (only with `wow64`).
    bool DisableFsRedirection(uint64_t& token) override;
    void RevertFsRedirection(uint64_t token) override;
    int RedirectionOffDepth() const;
    int RedirectionSwitches() const;

private:
    static std::string Key(const std::string& path);

    mutable std::mutex m_lock;
    std::map<std::string, platform::ProductVersion> m_files;
    std::vector<std::string> m_restarts;
    int m_redirectionOff = 0;
    int m_redirectionSwitches = 0;
};

}  // namespace sim
