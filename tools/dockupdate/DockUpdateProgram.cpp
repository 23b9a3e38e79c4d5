/*
 * Runs the program: it parses the arguments, reads the dock file and builds the virtual host
 * around the dock. In dialog mode that host goes to the dialog run. Otherwise the command line
 * installs it, runs the update on a worker thread while the console report follows the channel on
 * this thread, and turns the outcome into an exit code.
 */
#include "dockupdate/DockUpdateProgram.h"

#include <cstdio>

#include "core/IniFile.h"
#include "dockupdate/CommandLine.h"
#include "dockupdate/ConsoleReport.h"
#include "dockupdate/DialogRun.h"
#include "dockupdate/DockHost.h"
#include "dockupdate/UpdateWorker.h"
#include "dockupdate/WorkerChannel.h"
#include "engine/EngineErrors.h"
#include "sim/dock/DockFile.h"
#include "sim/host/VirtualClock.h"

namespace dockupdate {
namespace {

int BadInput(const std::string& error, bool withUsage) {
    std::fprintf(stderr, "dockupdate: %s\n%s", error.c_str(), withUsage ? CommandLine::Usage() : "");
    return kExitBadInput;
}

// The tool reads its settings from KVHub.ini beside the program; without one the command line
// still runs on the defaults, and says so in the tool's own words.
void NoteMissingSettings() {
    char settings[kIniValueSize] = {};
    if (!IniFile::FindSettingsFile(settings, sizeof settings))
        std::fprintf(stderr, "dockupdate: %s (no KVHub.ini beside the program)\n", engine_error::kNoIniFile);
}

}  // namespace

int RunProgram(const std::vector<std::string>& args) {
    UpdateRequest request;
    std::string error;
    // Only a command-line error is followed by the usage; a dock-file error prints its reason
    // alone.
    if (!CommandLine::Parse(args, request, error)) return BadInput(error, true);
    if (request.help) {
        std::fputs(CommandLine::Usage(), stdout);
        return kExitSuccess;
    }
    sim::DockDescription dock;
    sim::DockModelSettings settings;
    if (!sim::DockFile::Read(request.dockFile, dock, settings, error)) return BadInput(error, false);

    DockHost host(dock, settings);
    // Dialog mode returns here, before this function installs the host or notes a missing settings
    // file.
    if (request.dialog) return RunDialogMode(host, request.boundSeconds);
    platform::ScopedHost installed(host.Host());
    NoteMissingSettings();
    WorkerChannel channel;
    UpdateWorker worker(request, channel, host.Dock());
    if (!worker.Start()) return BadInput("the worker thread cannot be started", false);
    // Follow returns the update's result on this thread; the worker is joined only after that.
    const kvi::Result result = ConsoleReport(channel, host.Clock()).Follow();
    worker.Join();
    // Both must hold: an update whose result succeeded still exits 1 when any chip it wrote does
    // not run its image's version.
    return UpdateWorker::Succeeded(result) && worker.EveryChipUpdated() ? kExitSuccess : kExitUpdateFailed;
}

}  // namespace dockupdate
