/*
 * Checks the filter-driver helpers against a simulated Windows. The fixture joins scratch-folder
 * files with a virtual clock, OS, services, registry and process launcher into one host that stays
 * installed for each test. The cases cover how the installed state and status are read from the
 * registry and services, and which package variant folder fits the system. They also cover whether
 * a package folder is complete, and how DIFxCmd runs are launched and judged.
 */
#include "core/FilterDriverState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ResultCodes.h"
#include "platform/Host.h"
#include "sim/host/ScriptedProcessLauncher.h"
#include "sim/host/VirtualDriverStore.h"
#include "sim/host/VirtualClock.h"
#include "sim/host/VirtualOs.h"
#include "sim/host/VirtualRegistry.h"
#include "sim/host/VirtualServices.h"
#include "support/ScratchFolder.h"

namespace {

constexpr const char* kProduct = "SOFTWARE\\Korvane\\Korvane Generic USB Class Filter Driver";

class FilterDriverStateTest : public ::testing::Test {
protected:
    // folder is declared before files, so it exists when files takes its paths; writing work/.keep
    // creates the working folder that files points at.
    FilterDriverStateTest() : files(folder.Path() + "work", folder.Path("prog.exe")) { folder.Write("work/.keep", ""); }
    platform::Host MakeHost() {
        platform::Host host = testing_support::FilesHost(files);
        host.clock = &clock;
        host.os = &os;
        host.services = &services;
        host.registry = &registry;
        host.processes = &processes;
        return host;
    }
    // The version, the WOW64 flag and the native machine together choose the variant folder.
    void SetOs(int major, int minor, bool wow64, uint16_t machine = platform::kMachineAmd64) {
        os.settings.version = {platform::kPlatformNt, static_cast<uint32_t>(major), static_cast<uint32_t>(minor), 0};
        os.settings.wow64 = wow64;
        os.settings.nativeMachine = machine;
    }
    // The package's folder with every file but `missing`; its absolute path, ending in a backslash.
    std::string Package(const std::string& variant, const std::vector<std::string>& files_,
                        const std::string& missing = "") {
        for (const std::string& f : files_)
            if (f != missing) folder.Write("pkg/" + variant + "/" + f, "x");
        // Only the pkg root is returned: IsFilterDriverPackageValid looks in the variant folder
        // for the current system, so a package written under another variant is not found.
        return folder.Path("pkg") + "\\";
    }
    static std::vector<std::string> AllFiles() { return sim::VirtualDriverStore::PackageFiles(); }

    testing_support::ScratchFolder folder;
    testing_support::RebasedFileSystem files;
    sim::VirtualClock clock;
    sim::VirtualOs os;
    sim::VirtualServices services;
    sim::VirtualRegistry registry;
    sim::ScriptedProcessLauncher processes;
    // Declared last, so every fake above exists before the host that points at them is installed.
    platform::ScopedHost scope{MakeHost()};
};

TEST_F(FilterDriverStateTest, StateAndStatusFollowTheProductKeyAndTheServices) {
    struct Case {
        const char* name;
        bool wow64;
        const char* key;      // created below HKEY_LOCAL_MACHINE; null: none
        bool versionSubkey;   // the key has its version subkey
        bool driverService, helperService, administrator;
        int state;
        kvi::Result status;
    };
    const std::string key32 = kProduct;
    const std::string key64 = "SOFTWARE\\Wow6432Node\\Korvane\\Korvane Generic USB Class Filter Driver";
    // Read across the rows: the state is 3 only with the version subkey under the key that matches
    // the bitness (Wow6432Node on 64-bit), the driver service and administrator rights, otherwise
    // 1. The status is installed when the state is 3 or both services exist.
    const Case cases[] = {
        {"nothing installed", true, nullptr, false, false, false, true, 1, kvi::kFilterDriverNotInstalled},
        {"key without version", true, key64.c_str(), false, true, true, true, 1, kvi::kFilterDriverInstalled},
        {"services only", true, nullptr, false, true, true, true, 1, kvi::kFilterDriverInstalled},
        {"driver service only", true, nullptr, false, true, false, true, 1, kvi::kFilterDriverNotInstalled},
        {"key and driver, 64-bit", true, key64.c_str(), true, true, false, true, 3, kvi::kFilterDriverInstalled},
        {"key and driver, 32-bit", false, key32.c_str(), true, true, false, true, 3, kvi::kFilterDriverInstalled},
        {"32-bit key on 64-bit Windows", true, key32.c_str(), true, true, false, true, 1,
         kvi::kFilterDriverNotInstalled},
        {"no administrator rights", true, key64.c_str(), true, true, true, false, 1, kvi::kFilterDriverInstalled},
        {"no administrator rights, helper missing", true, key64.c_str(), true, true, false, false, 1,
         kvi::kFilterDriverNotInstalled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own registry and services, installed over the fixture's host for this
        // iteration only, so keys and services from earlier cases do not carry over.
        sim::VirtualRegistry fresh;
        sim::VirtualServices freshServices;
        platform::Host host = MakeHost();
        host.registry = &fresh;
        host.services = &freshServices;
        platform::ScopedHost local(host);
        os.settings.wow64 = c.wow64;
        if (c.key) fresh.AddKey(platform::kLocalMachine, std::string(c.key) + (c.versionSubkey ? "\\2.1.0.3" : ""));
        if (c.driverService) freshServices.Add("kvusbflt");
        if (c.helperService) freshServices.Add("KvUsbFltService");
        fresh.SetAdministrator(c.administrator);
        EXPECT_EQ(kvi::GetFilterDriverState(), c.state);
        EXPECT_EQ(kvi::QueryFilterDriverStatus(), c.status);
        EXPECT_EQ(fresh.OpenHandles(), 0u) << "every key closed";
    }
}

TEST_F(FilterDriverStateTest, TheVariantFolderFollowsTheSystem) {
    struct Case {
        int major, minor;
        bool wow64;
        uint16_t machine;
        const char* variant;
    };
    // Before version 10 the folder is x64 or x86; from 10 on it is Win10_ followed by the native
    // machine, so ARM64 gives Win10_arm64.
    const Case cases[] = {
        {6, 1, true, platform::kMachineAmd64, "x64"},          {6, 1, false, platform::kMachineI386, "x86"},
        {6, 3, true, platform::kMachineAmd64, "x64"},          {10, 0, true, platform::kMachineArm64, "Win10_arm64"},
        {10, 0, true, platform::kMachineAmd64, "Win10_x64"},  {10, 0, false, platform::kMachineI386, "Win10_x86"},
        {4, 0, true, platform::kMachineAmd64, "x64"},  // an unknown version counts as before Windows 10
    };
    for (const Case& c : cases) {
        SetOs(c.major, c.minor, c.wow64, c.machine);
        EXPECT_EQ(kvi::FilterDriverVariant(), c.variant) << c.major << "." << c.minor;
    }
}

TEST_F(FilterDriverStateTest, ThePackageNeedsEveryFileWhateverTheCaseOfItsName) {
    SetOs(10, 0, true);
    // Each round writes the whole package but one file; pkg is cleared first, because the previous
    // round wrote the file this round leaves out.
    for (const std::string& missing : AllFiles()) {
        SCOPED_TRACE(missing);
        folder.Remove("pkg");
        const std::string base = Package("Win10_x64", AllFiles(), missing);
        EXPECT_FALSE(kvi::IsFilterDriverPackageValid(base));
    }
    folder.Remove("pkg");
    std::vector<std::string> other = AllFiles();
    other.back() = "WdfCoinstaller01011.dll";
    EXPECT_TRUE(kvi::IsFilterDriverPackageValid(Package("Win10_x64", other))) << "the other co-installer will do";
    folder.Remove("pkg");
    std::vector<std::string> cased;
    for (std::string f : AllFiles()) {
        // Upper-cases each whole name, extension included.
        for (char& ch : f) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        cased.push_back(f);
    }
    EXPECT_TRUE(kvi::IsFilterDriverPackageValid(Package("Win10_x64", cased))) << "names compare without case";
    folder.Remove("pkg");
    EXPECT_FALSE(kvi::IsFilterDriverPackageValid(Package("x64", AllFiles()))) << "another system's folder";
    EXPECT_EQ(os.RedirectionOffDepth(), 0) << "redirection put back after every test";
    EXPECT_GT(os.RedirectionSwitches(), 0);
}

TEST_F(FilterDriverStateTest, DifxCmdRunsFromThePackageFolderAndOnlyExitCodeOneIsSuccess) {
    // The package folder ends in a backslash, so the program path is the folder followed directly
    // by DIFxCmd.exe.
    const std::string package = folder.Path("pkg") + "\\Win10_x64\\";
    struct Case {
        const char* name;
        sim::ScriptedCommand script;
        int timeout;
        kvi::Result expected;
    };
    auto exits = [](uint32_t code) {
        sim::ScriptedCommand script;
        script.exitCode = code;
        return script;
    };
    sim::ScriptedCommand hangs;
    hangs.hangs = true;
    sim::ScriptedCommand missing;
    missing.launchError = sim::ScriptedProcessLauncher::kFileNotFound;
    // Only exit code 1 counts as success; any other exit code, or a run still going at the
    // timeout, gives kLaunchWaitFailed, and a failed launch gives kShellLaunchFailed.
    const Case cases[] = {
        {"exit code 1", exits(1), 30, kvi::kOk},
        {"exit code 0", exits(0), 30, kvi::kLaunchWaitFailed},
        {"exit code 2", exits(2), 30, kvi::kLaunchWaitFailed},
        {"still running after 30 s", hangs, 30, kvi::kLaunchWaitFailed},
        {"cannot be launched", missing, 30, kvi::kShellLaunchFailed},
    };
    // A DIFxCmd.exe planted in the working folder would answer 1: it must never run.
    processes.Script("DIFxCmd.exe*", exits(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case scripts the program under its full package path; the checks below require that
        // this full path was launched, and from the package folder.
        processes.Script(package + "DIFxCmd.exe*", c.script);
        int exitCode = 0;
        const int run = kvi::RunDifxCmd(package, "/i \"" + package + "kvusbflt.inf\" Win10", c.timeout, exitCode);
        EXPECT_EQ(kvi::JudgeDifxCmd(run, exitCode), c.expected);
        const sim::ProcessRun last = processes.Runs().back();
        EXPECT_EQ(last.program, package + "DIFxCmd.exe");
        EXPECT_EQ(last.directory, package);
    }
}

// The package's installer adds the driver with "/i" and removes it with "/u", on 32- and 64-bit
// Windows alike; a run that exits with another code than 1, or does not end, is a failure that
// changes nothing. The installer writes no product key: its installation has state 1 with both
// services, the tool's own.
TEST_F(FilterDriverStateTest, TheInstallersRunsAreJudgedAndTheStateFollowsThem) {
    const std::string package = folder.Path("pkg") + "\\Win10_x64\\";
    const std::string inf = " \"" + package + "kvusbflt.inf\" Win10";
    // The .inf on disk is named in another case than the one in the arguments, and the install
    // still succeeds.
    folder.Write("pkg/Win10_x64/KvUsbFlt.inf", "x");
    // The virtual driver store shares the fixture's registry, services, launcher and OS, so its
    // installs and removals show up in the state and status queries.
    sim::VirtualDriverStore store(registry, services, processes, os);
    store.ScriptInstaller(package);
    auto run = [&](const std::string& parameters) {
        int exitCode = 0;
        const int result = kvi::RunDifxCmd(package, parameters, 30, exitCode);
        return kvi::JudgeDifxCmd(result, exitCode);
    };
    // Each failure is applied once through FailNextRun, making the next /u run exit with 0, exit
    // with 2, or hang.
    sim::DifxFailure exits0, exits2, hangs;
    exits0.exitCode = 0;
    exits2.exitCode = 2;
    hangs.hangs = true;
    for (bool wow64 : {true, false}) {
        SCOPED_TRACE(wow64 ? "64-bit Windows" : "32-bit Windows");
        os.settings.wow64 = wow64;
        EXPECT_EQ(run("/i" + inf), kvi::kOk);
        EXPECT_EQ(kvi::GetFilterDriverState(), kvi::kFilterDriverOtherState);
        EXPECT_TRUE(kvi::IsFilterDriverServiceInstalled());
        EXPECT_EQ(kvi::QueryFilterDriverStatus(), kvi::kFilterDriverInstalled);
        // Every failed removal must leave the driver installed, so the successful /u that follows
        // still has something to remove.
        for (const sim::DifxFailure& failure : {exits0, exits2, hangs}) {
            store.FailNextRun(failure);
            EXPECT_EQ(run("/u" + inf), kvi::kLaunchWaitFailed);
            EXPECT_EQ(kvi::QueryFilterDriverStatus(), kvi::kFilterDriverInstalled) << "still installed";
        }
        EXPECT_EQ(run("/u" + inf), kvi::kOk);
        EXPECT_FALSE(kvi::IsFilterDriverServiceInstalled());
        EXPECT_EQ(kvi::QueryFilterDriverStatus(), kvi::kFilterDriverNotInstalled);
        // Every registry key opened by the queries has been closed again.
        EXPECT_EQ(registry.OpenHandles(), 0u);
    }
    folder.Remove("pkg/Win10_x64/KvUsbFlt.inf");
    // With the .inf gone the installer run fails, and nothing gets installed.
    EXPECT_EQ(run("/i" + inf), kvi::kLaunchWaitFailed) << "the .inf named is missing";
    EXPECT_EQ(kvi::QueryFilterDriverStatus(), kvi::kFilterDriverNotInstalled);
    // Eleven runs: per pass one install, three failed removals and one removal, five in all, done
    // twice, plus the last install attempt.
    EXPECT_EQ(store.Runs(), 11);
    EXPECT_EQ(store.InstallerRuns().back().arguments, "/i" + inf);
    EXPECT_EQ(store.InstallerRuns().back().directory, package);
}

}  // namespace
