#pragma once
// The class filter driver's installation on the virtual host, and the packages' installer
// "DIFxCmd.exe" as a scripted program. A product installation (Install) puts the product key with
// its version subkey below HKEY_LOCAL_MACHINE (in the 32-bit view on 64-bit Windows) and the
// services "kvusbflt" and "KvUsbFltService" on the machine. The installer installs the package
// alone: "/i" with the quoted "kvusbflt.inf" adds both services (with their keys below
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services), "/u" removes them; with
// "WinUsbFuncDriver.inf" they install and remove the WinUSB function driver. Either ends with exit
// code 1, the installer's success; a quoted .inf that does not exist fails the run
// (kDifxMissingInfExitCode). A run can be made to fail instead: another exit code, a program that
// never ends, or a launch that fails. Every run of the installer is recorded with its parameters
// and working folder, and appends a line to the installer log "c:\KvDifxCmd.log".
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/host/ScriptedProcessLauncher.h"
#include "sim/host/VirtualOs.h"
#include "sim/host/VirtualRegistry.h"
#include "sim/host/VirtualServices.h"

namespace sim {

// How the installer's next run fails.
struct DifxFailure {
    std::optional<uint32_t> exitCode;  // ends with this code, changing nothing
    bool hangs = false;                // runs until terminated, changing nothing
    uint32_t launchError = 0;          // nonzero: cannot be launched
};

class VirtualDriverStore {
public:
    static constexpr uint32_t kSuccessExitCode = 1;
    static constexpr const char* kLogPath = "c:\\KvDifxCmd.log";

    // All four must outlive this object; `os` tells whether Windows is 64-bit.
    VirtualDriverStore(VirtualRegistry& registry, VirtualServices& services, ScriptedProcessLauncher& processes,
                       VirtualOs& os);

    // The files a complete package folder holds.
    static std::vector<std::string> PackageFiles();

    // The driver as a product installation leaves it, at `version`.
    void Install(const std::string& version = "2.1.0.3");
    // Removes the product key and the package.
    void Remove();
    // The product key and both services are there.
    bool Installed();
    // The package as the installer leaves it: both services with their keys.
    void InstallPackage();
    void RemovePackage();
    // Both services and their keys are there.
    bool PackageInstalled();

    // Scripts the installer of the package folder `folder` (absolute, ending with a backslash).
    void ScriptInstaller(const std::string& folder);
    // The installer's next run fails as given.
    void FailNextRun(const DifxFailure& failure);
    int Runs() const { return m_runs; }
    // Every run of the installer, in order.
    std::vector<ProcessRun> InstallerRuns() const;
    bool WinUsbInstalled() const { return m_winUsb; }

private:
    std::string ProductKey() const;
    void Serve(const ProcessRun& run, ScriptedCommand& reply);
    // Carries out a run that did not fail: its package installed or removed.
    void Carry(const ProcessRun& run, ScriptedCommand& reply);
    static void AppendLog(const std::string& line);

    VirtualRegistry& m_registry;
    VirtualServices& m_services;
    ScriptedProcessLauncher& m_processes;
    VirtualOs& m_os;
    std::vector<DifxFailure> m_failures;
    int m_runs = 0;
    std::vector<ProcessRun> m_installerRuns;
    std::atomic<bool> m_winUsb{false};
    mutable std::mutex m_lock;
};

}  // namespace sim
