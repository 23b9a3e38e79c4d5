/*
 * Keeps the driver's installed state as keys in the virtual registry and entries in the virtual
 * services, and answers the scripted installer from that state. Install, Remove and the package
 * calls set it directly. After ScriptInstaller, each installer run goes through Serve, which
 * records it and then either applies a failure queued by FailNextRun or hands it to Carry. Carry
 * reads the quoted .inf and installs or removes the package, or sets the WinUSB flag. The failure
 * queue, run count and run list are guarded by m_lock.
 */
#include "sim/host/VirtualDriverStore.h"

#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/Wildcard.h"
#include "sim/DockModelSettings.h"

namespace sim {
namespace {

constexpr const char* kProductKey = "SOFTWARE\\Korvane\\Korvane Generic USB Class Filter Driver";
constexpr const char* kProductKey32On64 = "SOFTWARE\\Wow6432Node\\Korvane\\Korvane Generic USB Class Filter Driver";
constexpr const char* kServices[] = {"kvusbflt", "KvUsbFltService"};
constexpr const char* kServiceKeys = "SYSTEM\\CurrentControlSet\\Services\\";

// The text between the first two double quotes; empty without them.
std::string QuotedPath(const std::string& parameters) {
    // Example: `/i "C:\pkg\kvusbflt.inf"` gives the path C:\pkg\kvusbflt.inf. With no quote, or
    // with only one, the result is empty.
    const size_t open = parameters.find('"');
    const size_t close = open == std::string::npos ? open : parameters.find('"', open + 1);
    return close == std::string::npos ? std::string() : parameters.substr(open + 1, close - open - 1);
}

std::string FileName(const std::string& path) {
    const size_t cut = path.rfind('\\');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The file exists, its name compared without regard to case as on Windows.
bool FileExists(const std::string& path) { return !path.empty() && !platform::Files().Find(path).empty(); }

}  // namespace

VirtualDriverStore::VirtualDriverStore(VirtualRegistry& registry, VirtualServices& services,
                                       ScriptedProcessLauncher& processes, VirtualOs& os)
    : m_registry(registry), m_services(services), m_processes(processes), m_os(os) {}

std::vector<std::string> VirtualDriverStore::PackageFiles() {
    return {"DIFxAPI.dll",  "DiFxCmd.exe",  "KvHubFltService.exe",    "kvusbflt.cat",
            "kvusbflt.inf", "kvusbflt.sys", "WdfCoInstaller01009.dll"};
}

// With settings.wow64 the key goes below Wow6432Node, the 32-bit view.
std::string VirtualDriverStore::ProductKey() const { return m_os.settings.wow64 ? kProductKey32On64 : kProductKey; }

void VirtualDriverStore::Install(const std::string& version) {
    // AddKey creates every missing parent, so this one call makes both the product key and its
    // version subkey.
    m_registry.AddKey(platform::kLocalMachine, ProductKey() + "\\" + version);
    InstallPackage();
}

void VirtualDriverStore::Remove() {
    // Takes every version subkey and value below the product key with it.
    m_registry.RemoveKey(platform::kLocalMachine, ProductKey());
    RemovePackage();
}

bool VirtualDriverStore::Installed() {
    return PackageInstalled() && m_registry.KeyExists(platform::kLocalMachine, ProductKey());
}

void VirtualDriverStore::InstallPackage() {
    for (const char* name : kServices) {
        m_services.Add(name);
        m_registry.AddKey(platform::kLocalMachine, std::string(kServiceKeys) + name);
    }
}

void VirtualDriverStore::RemovePackage() {
    for (const char* name : kServices) {
        m_services.Remove(name);
        m_registry.RemoveKey(platform::kLocalMachine, std::string(kServiceKeys) + name);
    }
}

bool VirtualDriverStore::PackageInstalled() {
    bool installed = true;
    for (const char* name : kServices) {
        installed = installed && m_services.Exists(name) &&
                    m_registry.KeyExists(platform::kLocalMachine, std::string(kServiceKeys) + name);
    }
    return installed;
}

void VirtualDriverStore::ScriptInstaller(const std::string& folder) {
    ScriptedCommand command;
    command.exitCode = kSuccessExitCode;
    command.effect = [this](const ProcessRun& run, ScriptedCommand& reply) { Serve(run, reply); };
    // The folder must end with a backslash, since none is added here.
    m_processes.Script(folder + "DIFxCmd.exe*", command);
}

void VirtualDriverStore::FailNextRun(const DifxFailure& failure) { m_failures.push_back(failure); }

std::vector<ProcessRun> VirtualDriverStore::InstallerRuns() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_installerRuns;
}

void VirtualDriverStore::Serve(const ProcessRun& run, ScriptedCommand& reply) {
    std::optional<DifxFailure> failure;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_runs;
        m_installerRuns.push_back(run);
        // A failure is used up by the run it applies to, so two calls to FailNextRun make the next
        // two runs fail.
        if (!m_failures.empty()) {
            failure = m_failures.front();
            m_failures.erase(m_failures.begin());
        }
    }
    // The program never ran: the run is counted and recorded, but it writes no log line and
    // changes nothing.
    if (failure && failure->launchError != 0) {
        reply.launchError = failure->launchError;
        return;
    }
    AppendLog("DIFxCmd " + run.arguments + "\r\n");
    if (!failure) {
        Carry(run, reply);
        return;
    }
    // A failed run leaves the package as it was. Without an exit code of its own, the failure
    // keeps the scripted success code.
    if (failure->exitCode) reply.exitCode = *failure->exitCode;
    reply.hangs = failure->hangs;
}

void VirtualDriverStore::Carry(const ProcessRun& run, ScriptedCommand& reply) {
    const std::string inf = QuotedPath(run.arguments);
    if (!FileExists(inf)) {
        reply.exitCode = kDifxMissingInfExitCode;
        return;
    }
    // The verb must open the arguments, with a space after it. An uppercase '/I' matches neither
    // verb, so the run changes nothing and still succeeds.
    const bool install = run.arguments.rfind("/i ", 0) == 0;
    const bool remove = run.arguments.rfind("/u ", 0) == 0;
    // Only the .inf's file name decides the package, compared without case. Any other existing
    // .inf succeeds and changes nothing.
    if (platform::SameNameWithoutCase(FileName(inf), "kvusbflt.inf")) {
        if (install) InstallPackage();
        if (remove) RemovePackage();
    } else if (platform::SameNameWithoutCase(FileName(inf), "WinUsbFuncDriver.inf")) {
        // Install sets the flag and remove clears it.
        if (install || remove) m_winUsb = install;
    }
}

void VirtualDriverStore::AppendLog(const std::string& line) {
    // The log is opened again for each line and grows at its end. If the open or the seek fails,
    // the line is dropped.
    auto log = platform::Files().Open(kLogPath, platform::OpenMode::ReadWriteAlways);
    size_t done = 0;
    if (log && log->Seek(0, platform::SeekFrom::End)) log->Write(line.data(), line.size(), done);
}

}  // namespace sim
