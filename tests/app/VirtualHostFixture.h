#pragma once
// The virtual Windows host the application's steps run on: files below a scratch folder (the
// program in "prog\", the working directory "work\", drive C: in "drives\c\"), the virtual clock,
// OS facts, services, registry with its driver store, scripted programs, the process list with
// its windows, a scripted user and a captured console.
#include <gtest/gtest.h>

#include <string>

#include "platform/Host.h"
#include "sim/host/ScriptedProcessLauncher.h"
#include "sim/host/ScriptedUserInterface.h"
#include "sim/host/VirtualClock.h"
#include "sim/host/VirtualDriverStore.h"
#include "sim/host/VirtualOs.h"
#include "sim/host/VirtualProcesses.h"
#include "sim/host/VirtualRegistry.h"
#include "sim/host/VirtualServices.h"
#include "support/CapturedConsole.h"
#include "support/ScratchFolder.h"

namespace app_testing {

class VirtualHostTest : public ::testing::Test {
protected:
    VirtualHostTest() {
        folder.Write("work/.keep", "");
        folder.Write("drives/c/.keep", "");
    }

    platform::Host MakeHost() {
        platform::Host host = testing_support::FilesHost(files);
        host.clock = &clock;
        host.os = &os;
        host.services = &services;
        host.registry = &registry;
        host.processes = &processes;
        host.runningProcesses = &running;
        host.windows = &running;
        host.ui = &ui;
        host.console = &console;
        return host;
    }

    // A file on drive C: ("C:\..." with backslashes), written in the scratch folder.
    void WriteOnDriveC(const std::string& windowsPath, const std::string& text) {
        std::string native = windowsPath.substr(3);
        for (char& c : native) c = c == '\\' ? '/' : c;
        folder.Write("drives/c/" + native, text);
    }
    std::string ReadOnDriveC(const std::string& name) { return folder.Read("drives/c/" + name); }

    testing_support::ScratchFolder folder;
    testing_support::RebasedFileSystem files{folder.Path("work"), folder.Path("prog\\Tool.exe"), folder.Path("drives")};
    sim::VirtualClock clock;
    sim::VirtualOs os;
    sim::VirtualServices services;
    sim::VirtualRegistry registry;
    sim::ScriptedProcessLauncher processes;
    sim::VirtualProcesses running;
    sim::ScriptedUserInterface ui;
    testing_support::CapturedConsole console;
    platform::ScopedHost scope{MakeHost()};
};

}  // namespace app_testing
