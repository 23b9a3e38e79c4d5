/*
 * Models the driver package's state on the virtual host. Installing adds a versioned product key
 * under the local machine hive and registers both services, and removing deletes them.
 * ScriptInstaller routes every run of the package's command-line installer through Serve. Serve
 * first consumes any queued failure; otherwise it installs or removes according to the run's
 * leading switch.
 */
#include "sim/VirtualDriverStore.h"

namespace sim {
namespace {

constexpr const char* kProductKey = "SOFTWARE\\Korvane\\Korvane Generic USB Class Filter Driver";
constexpr const char* kProductKey32On64 = "SOFTWARE\\Wow6432Node\\Korvane\\Korvane Generic USB Class Filter Driver";
constexpr const char* kServices[] = {"kvusbflt", "KvUsbFltService"};

}  // namespace

VirtualDriverStore::VirtualDriverStore(VirtualRegistry& registry, VirtualServices& services,
                                       ScriptedProcessLauncher& processes, VirtualOs& os)
    : m_registry(registry), m_services(services), m_processes(processes), m_os(os) {}

std::vector<std::string> VirtualDriverStore::PackageFiles() {
    return {"DIFxAPI.dll",  "DiFxCmd.exe",  "KvHubFltService.exe",    "kvusbflt.cat",
            "kvusbflt.inf", "kvusbflt.sys", "WdfCoInstaller01009.dll"};
}

// When the virtual OS has the wow64 setting, the product key sits under the Wow6432Node path, and
// Install, Remove and Installed all follow it.
std::string VirtualDriverStore::ProductKey() const { return m_os.settings.wow64 ? kProductKey32On64 : kProductKey; }

void VirtualDriverStore::Install(const std::string& version) {
    // The version is a subkey of the product key, which is the key that Remove deletes and
    // Installed checks.
    m_registry.AddKey(platform::kLocalMachine, ProductKey() + "\\" + version);
    for (const char* name : kServices) m_services.Add(name);
}

void VirtualDriverStore::Remove() {
    m_registry.RemoveKey(platform::kLocalMachine, ProductKey());
    for (const char* name : kServices) m_services.Remove(name);
}

bool VirtualDriverStore::Installed() {
    bool services = true;
    // Both services and the key must be present; a partial install counts as not installed.
    for (const char* name : kServices) services = services && m_services.Exists(name);
    return services && m_registry.KeyExists(platform::kLocalMachine, ProductKey());
}

void VirtualDriverStore::ScriptInstaller(const std::string& folder) {
    ScriptedCommand command;
    command.exitCode = kSuccessExitCode;
    // The command starts with a success exit code; Serve changes the reply only for a queued
    // failure.
    command.effect = [this](const ProcessRun& run, ScriptedCommand& reply) { Serve(run, reply); };
    m_processes.Script(folder + "DIFxCmd.exe*", command);
}

void VirtualDriverStore::FailNextRun(const DifxFailure& failure) { m_failures.push_back(failure); }

void VirtualDriverStore::Serve(const ProcessRun& run, ScriptedCommand& reply) {
    ++m_runs;
    // Failures are used first in, first out, one per run. A failed run leaves the registry and
    // services untouched. The exit code is replaced only when the failure sets one.
    if (!m_failures.empty()) {
        const DifxFailure failure = m_failures.front();
        m_failures.erase(m_failures.begin());
        if (failure.exitCode) reply.exitCode = *failure.exitCode;
        reply.hangs = failure.hangs;
        reply.launchError = failure.launchError;
        return;
    }
    // rfind at position 0 is a prefix test. Arguments starting with neither switch change nothing,
    // but still count in m_runs.
    if (run.arguments.rfind("/i", 0) == 0) Install();
    if (run.arguments.rfind("/u", 0) == 0) Remove();
}

}  // namespace sim
