#include "dockupdate/DockUpdateProgram.h"

#include <cstdio>

#include "dockupdate/CommandLine.h"
#include "dockupdate/ConsoleReport.h"
#include "dockupdate/DialogRun.h"
#include "dockupdate/DockHost.h"
#include "dockupdate/UpdateWorker.h"
#include "dockupdate/WorkerChannel.h"
#include "sim/dock/DockFile.h"
#include "sim/host/VirtualClock.h"

namespace dockupdate {
namespace {

int BadInput(const std::string& error, bool withUsage) {
    std::fprintf(stderr, "dockupdate: %s\n%s", error.c_str(), withUsage ? CommandLine::Usage() : "");
    return kExitBadInput;
}

}  // namespace

int RunProgram(const std::vector<std::string>& args) {
    UpdateRequest request;
    std::string error;
    if (!CommandLine::Parse(args, request, error)) return BadInput(error, true);
    sim::DockDescription dock;
    if (!sim::DockFile::Read(request.dockFile, dock, error)) return BadInput(error, false);

    DockHost host(dock);
    if (request.dialog) return RunDialogMode(host);
    platform::ScopedHost installed(host.Host());
    WorkerChannel channel;
    UpdateWorker worker(request, channel, host.Dock());
    if (!worker.Start()) return BadInput("the worker thread cannot be started", false);
    const kvi::Result result = ConsoleReport(channel, host.Clock()).Follow();
    worker.Join();
    return UpdateWorker::Succeeded(result) && worker.EveryChipUpdated() ? kExitSuccess : kExitUpdateFailed;
}

}  // namespace dockupdate
