/*
 * Decides whether the filter driver is installed from its product registry key and services. It
 * checks the package's variant folder and files with file-system redirection turned off, and looks
 * for the WinUSB-bound device. It also runs the package installer, whose runner result and exit
 * code JudgeDifxCmd folds into one result.
 */
#include "core/FilterDriverState.h"

#include <vector>

#include "core/CRegistry.h"
#include "core/OsQueries.h"
#include "core/ProcessRunners.h"
#include "core/TextUtil.h"
#include "platform/DeviceTree.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/OsInfo.h"

namespace kvi {
namespace {

constexpr const char* kPackageFiles[] = {"DIFxAPI.dll", "DiFxCmd.exe", "KvHubFltService.exe",
                                         "kvusbflt.cat", "kvusbflt.inf", "kvusbflt.sys"};
constexpr const char* kCoInstallers[] = {"WdfCoInstaller01009.dll", "WdfCoinstaller01011.dll"};

// WOW64 redirection switched off for one scope, so that a 32-bit program sees the real folders.
class RedirectionOff {
public:
    // m_off records whether disabling succeeded, so the destructor reverts only a redirection this
    // scope turned off.
    RedirectionOff() : m_off(platform::Os().DisableFsRedirection(m_token)) {}
    ~RedirectionOff() {
        if (m_off) platform::Os().RevertFsRedirection(m_token);
    }
    RedirectionOff(const RedirectionOff&) = delete;
    RedirectionOff& operator=(const RedirectionOff&) = delete;

private:
    // Declared before m_off, so it is already 0 when m_off's initializer passes it to the disable
    // call.
    uint64_t m_token = 0;
    bool m_off;
};

// The file exists, its name compared without regard to case as on Windows.
bool FileIn(const std::string& folder, const std::string& name) {
    RedirectionOff scope;
    return !platform::Files().Find(folder + name).empty();
}

bool FolderExists(const std::string& folder) {
    RedirectionOff scope;
    return platform::Files().IsFolder(folder);
}

}  // namespace

int GetFilterDriverState() {
    CRegistry registry;
    // The key path follows the OS bitness, with the 64-bit system using the Wow6432Node path.
    // Failing to open it with full access gives state 1, the same as a missing key.
    if (!registry.ChangeKey(Is64BitOs() ? kFilterProductKey64 : kFilterProductKey, platform::kKeyAllAccess))
        return kFilterDriverOtherState;
    std::string version;
    // Only the presence of a first subkey matters; its name is read and discarded.
    if (!registry.GetFirstSubKeyName(version)) return kFilterDriverOtherState;
    return ServiceExists(kFilterDriverService) ? kFilterDriverInstalledState : kFilterDriverOtherState;
}

bool IsFilterDriverServiceInstalled() {
    return ServiceExists(kFilterDriverService) && ServiceExists(kFilterHelperService);
}

Result QueryFilterDriverStatus() {
    // Either source is enough: the product key together with the driver service, or both services
    // without the key.
    const bool installed = GetFilterDriverState() == kFilterDriverInstalledState || IsFilterDriverServiceInstalled();
    return installed ? kFilterDriverInstalled : kFilterDriverNotInstalled;
}

std::string FilterDriverVariant() {
    const int version = GetOsVersionCode();
    // A code below kOsNt10 on a 64-bit system gives "x64". From Windows 10 on, ARM64 is tested
    // before bitness, so an ARM64 host gets "Win10_arm64" whatever Is64BitOs says.
    if (version < kOsNt10) return Is64BitOs() ? "x64" : "x86";
    if (IsArm64Host()) return "Win10_arm64";
    return Is64BitOs() ? "Win10_x64" : "Win10_x86";
}

bool CheckFilterDriverPackageFolder(std::string& folder) {
    // Changes the caller's string, so afterwards it holds the variant folder that the file checks
    // use.
    folder += FilterDriverVariant() + "\\";
    return FolderExists(folder);
}

bool CheckFilterDriverPackageFiles(const std::string& variantFolder) {
    for (const char* name : kPackageFiles) {
        if (!FileIn(variantFolder, name)) return false;
    }
    // Every listed file is required, but either co-installer version satisfies the last check.
    return FileIn(variantFolder, kCoInstallers[0]) || FileIn(variantFolder, kCoInstallers[1]);
}

bool IsFilterDriverPackageValid(const std::string& baseFolder) {
    std::string folder = baseFolder;
    return CheckFilterDriverPackageFolder(folder) && CheckFilterDriverPackageFiles(folder);
}

bool IsDfuDeviceOnWinUsb() {
    std::vector<platform::DeviceInterface> devices;
    if (!platform::DeviceTree().PresentInterfaces(platform::kUsbDeviceInterface, devices)) return false;
    for (const platform::DeviceInterface& device : devices) {
        const std::string& id = device.instanceId;
        // Both substrings may appear anywhere in the instance ID, and std::string::find matches
        // them with case.
        if (id.empty() || id.find("VID_F1A8") == std::string::npos || id.find("PID_0F01") == std::string::npos)
            continue;
        std::string service;
        if (platform::DeviceTree().Property(id, platform::DeviceProperty::Service, service) &&
            ContainsWithoutCase(service, "WINUSB"))
            return true;
    }
    return false;
}

int RunDifxCmd(const std::string& folder, const std::string& parameters, int timeoutSeconds, int& exitCode) {
    // Cleared first, so the caller never reads its own earlier value if the runner does not write
    // one.
    exitCode = 0;
    return ShellRunAndWait(folder + "DIFxCmd.exe", parameters, folder, static_cast<uint32_t>(timeoutSeconds),
                           &exitCode);
}

int RunDifxCmdRetrying(const std::string& folder, const std::string& parameters, int& exitCode) {
    uint32_t code = 0;
    const bool ran = ShellRunWithRetry(folder + "DIFxCmd.exe", parameters, folder, code);
    exitCode = static_cast<int>(code);
    return ran ? kOk : kShellExecuteFailed;
}

Result JudgeDifxCmd(int runResult, int exitCode) {
    // A program still running when the wait ended has not finished its work either.
    if (runResult == kTimeout) return kLaunchWaitFailed;
    // Any other nonzero runner result is passed through unchanged, before the exit code is looked
    // at.
    if (runResult != 0) return static_cast<Result>(runResult);
    return exitCode == kDifxCmdSuccessExitCode ? kOk : kLaunchWaitFailed;
}

}  // namespace kvi
