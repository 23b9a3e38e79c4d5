// The demonstration: the tool's application and its real dialog over the virtual Windows host
// around one virtual dock (the dock of the update program's dialog mode: a 6445-series hub
// running firmware 0x0102), with a scripted user who presses Start Update and answers the boxes.
// A failed update leaves the dialog open: the user closes it as soon as its status line shows the
// failure (with --refuse-writes the dock's hub makes the update fail). It runs in its own folder,
// which holds the settings, the flash-part table and the dock file; it first writes the dock's hub
// images there (the running firmware and the update, 0x0200).
// Exit codes: 0 the update succeeded (the success box was shown) and the hub boots 0x0200 from
// its flash when it is re-plugged, 1 it did not (a failed update ends so once the failure shows),
// 2 bad arguments or run files, 3 the run did not end in time (RunBound).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/CKVISPDockingApp.h"
#include "app/LanguageChoice.h"
#include "app/MessageTables.h"
#include "demo/DemoOptions.h"
#include "demo/DemoUserInterface.h"
#include "demo/RunBound.h"
#include "dockupdate/DockHost.h"
#include "platform/Host.h"
#include "platform/win32/SystemLibrary.h"
#include "platform/win32/Win32Text.h"
#include "programmers/HubVendorCommand.h"
#include "sim/DockFaults.h"
#include "sim/DockFile.h"
#include "sim/HubBootModel.h"
#include "sim/VirtualDock.h"
#include "sim/VirtualOs.h"
#include "support/HubImageBuilder.h"
#include "support/ProcessWideObjects.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitUpdateFailed = 1;
constexpr int kExitBadRun = 2;
constexpr unsigned kRunBoundSeconds = 180;
constexpr uint16_t kNewVersion = 0x0200;
constexpr const char* kSuccessBox = "Firmware update successfully!\nPlease re-plug the updated device.";
constexpr int kUpdateErrorMessage = 28;

std::string Utf8(const std::wstring& text) {
    std::string out;
    platform::win32::FromWide(CP_UTF8, text, out);
    return out;
}

std::vector<std::string> Arguments() {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; argv != nullptr && i < count; ++i) args.push_back(Utf8(argv[i]));
    LocalFree(argv);
    return args;
}

// Makes the program's folder the current one and gives its path; false when it cannot.
bool EnterRunFolder(std::string& path) {
    wchar_t module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return false;
    std::wstring folder(module, length);
    folder.erase(folder.find_last_of(L"\\/"));
    path = Utf8(folder);
    return SetCurrentDirectoryW(folder.c_str()) != FALSE;
}

// A bank image for the 6445 series (image family 5, 44 KB, bonding '8').
bool WriteHubImage(const char* name, uint16_t version) {
    const std::vector<uint8_t> image =
        testing_support::HubImageBuilder(5).Version(version).SizeKb(44).BondingByte('8').Build();
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    return static_cast<bool>(out);
}

bool PrepareRunFolder(sim::DockDescription& dock, std::string& error) {
    std::string folder;
    if (!EnterRunFolder(folder)) {
        error = "cannot enter the program's folder";
        return false;
    }
    if (!WriteHubImage("hub5_0102.bin", 0x0102) || !WriteHubImage("hub5_0200.bin", kNewVersion)) {
        error = "cannot write the hub images";
        return false;
    }
    // A full path: the profile functions look for a bare file name in the Windows folder.
    return sim::DockFile::Read(folder + "\\dialog_dock.ini", dock, error);
}

// The hub firmware the dock's first hub boots from its flash (at its next power-on).
sim::HubBoot BootFromFlash(sim::VirtualDock& dock) {
    const std::optional<sim::HubFlashLayout> layout = sim::HubBootModel::LayoutOf(dock.Description().hubs[0].strings);
    const sim::SpiFlash* flash = dock.Hub(0).Flash();
    if (!layout || flash == nullptr) return {};
    return sim::HubBootModel(*layout, dock.Settings().hubBankChoice).Decide(flash->Array());
}

// What happens to the dock just before Start Update is pressed: with --refuse-writes its hub
// refuses every flash write request from then on; otherwise nothing.
std::function<void()> BeforePress(const demo::DemoOptions& options, dockupdate::DockHost& host) {
    if (!options.refuseWrites) return {};
    return [&host] {
        host.Dock().InjectFault(
            sim::FaultRule::OnRequestCode(kvi::HubVendorCommand::kWriteRequest, sim::FaultKind::Stall));
    };
}

int Run(const demo::DemoOptions& options, const sim::DockDescription& description) {
    demo::RunBound bound(kRunBoundSeconds);
    dockupdate::DockHost host(description);
    host.Os().settings.systemUiLanguage = options.uiLanguage;
    demo::DemoUserInterface ui(options.holdFile, BeforePress(options, host));
    platform::Host installed = host.Host();
    installed.ui = &ui;
    int language = 0;
    {
        platform::ScopedHost scope(installed);
        language = app::ChooseLanguage();
        ui.SetLanguage(language);
        app::CKVISPDockingApp application;
        application.InitInstance();
        // What the end of the process does, done while the virtual host is still installed.
        testing_support::ReleaseProcessWideObjects();
    }
    const sim::HubBoot boot = BootFromFlash(host.Dock());
    const bool boxShown = ui.Showed(kSuccessBox);
    const bool errorBoxShown = ui.Showed(app::MessageText(language, kUpdateErrorMessage));
    std::printf("Start Update pressed: %s; success box: %s; error box: %s; ", ui.Pressed() ? "yes" : "no",
                boxShown ? "yes" : "no", errorBoxShown ? "yes" : "no");
    if (boot.bank) {
        std::printf("the hub boots 0x%04X when re-plugged\n", boot.version);
    } else {
        std::printf("the hub's flash holds no valid firmware\n");
    }
    const bool updated = boxShown && boot.bank && boot.version == kNewVersion;
    return updated ? kExitSuccess : kExitUpdateFailed;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // As the program does: no library from the program's or the working folder.
    platform::win32::RestrictLibrarySearch();
    demo::DemoOptions options;
    sim::DockDescription dock;
    std::string error;
    if (!demo::ParseDemoOptions(Arguments(), options, error) || !PrepareRunFolder(dock, error)) {
        std::fprintf(stderr, "KVISPDockingDemo: %s\n", error.c_str());
        return kExitBadRun;
    }
    const int code = Run(options, dock);
    std::fflush(stdout);
    return code;
}
