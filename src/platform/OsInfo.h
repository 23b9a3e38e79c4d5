#pragma once
// Facts about the Windows the program runs on, as the system relies on them. The version
// functions are looked up by name at run time on Windows; a missing function means "unknown"
// or "no", which each query below reports on its own.
#include <array>
#include <cstdint>
#include <string>

namespace platform {

// Platform ids of the version record.
constexpr uint32_t kPlatformWin32s = 0;
constexpr uint32_t kPlatformWindows9x = 1;
constexpr uint32_t kPlatformNt = 2;

// Language ids (LANGID): the primary language in the low 10 bits, the sublanguage above them.
constexpr uint16_t kLangIdEnglishUs = 0x0409;

// Image machine values of the native machine.
constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMachineArm64 = 0xAA64;

struct OsVersion {
    uint32_t platformId = kPlatformNt;
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
};

// A file's product version: major, minor, build, revision (16 bits each on Windows).
using ProductVersion = std::array<uint16_t, 4>;

class IOsInfo {
public:
    virtual ~IOsInfo() = default;

    // The true version of the system (RtlGetVersion). False when the query is unavailable.
    virtual bool Version(OsVersion& out) = 0;
    // The version the legacy query reports (GetVersionEx), which may differ from the true one
    // for a program without a compatibility manifest. False when the query fails.
    virtual bool LegacyVersion(OsVersion& out) = 0;

    // Whether IsWow64Process exists on this system.
    virtual bool HasIsWow64Process() = 0;
    // Its answer for the running process: true with `wow64` set, or false when the call fails.
    virtual bool IsWow64Process(bool& wow64) = 0;
    // Whether IsWow64Process2 exists on this system.
    virtual bool HasIsWow64Process2() = 0;
    // The native machine that IsWow64Process2 reports; false when the call fails.
    virtual bool NativeMachine(uint16_t& machine) = 0;

    // The product version in a file's version information; false when the file has none (or
    // cannot be read).
    virtual bool FileProductVersion(const std::string& path, ProductVersion& out) = 0;

    // The system folder (GetSystemDirectory), without a trailing separator. False when it cannot
    // be read.
    virtual bool SystemDirectory(std::string& out) = 0;

    // Starts a restart of the local machine in 10 seconds, showing `message`, without forcing
    // applications closed. False when the shutdown privilege cannot be enabled or the restart
    // cannot be started.
    virtual bool RestartSystem(const std::string& message) = 0;

    // The system's default user-interface language (GetSystemDefaultUILanguage), the language of
    // the installation; the language a user chose for their own account may differ from it.
    virtual uint16_t SystemDefaultUiLanguage() = 0;

    // Switches WOW64 file-system redirection off for the calling thread, so that a 32-bit program
    // sees the real system folders; `token` puts it back. False where there is nothing to switch.
    virtual bool DisableFsRedirection(uint64_t& token) = 0;
    virtual void RevertFsRedirection(uint64_t token) = 0;
};

}  // namespace platform
