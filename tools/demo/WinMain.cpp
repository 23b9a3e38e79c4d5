// The demonstration: the tool's application and its real dialog over the virtual Windows host
// The demonstration: the tool's application and its real dialog over the virtual Windows host
// around the update program's default dock (a 6469-series hub running firmware 0x0101, the hub
// maker's Power Delivery controller, a Realtek scaler and the microcontroller behind it), with a
// scripted user who presses Start Update and answers the boxes. The dialog's rows are the hub, the
// Power Delivery controller and the scaler. A failed update leaves the dialog open: the user closes
// it as soon as its status line shows the failure (with --refuse-writes the dock's hub makes the
// update fail). It runs in its own folder, which holds the settings and the flash-part tables, with
// the dock file in its subfolder docks\ (where the tool's settings fallback, any *.ini beside the
// program, cannot take it); it first writes every image the dock names beside the dock file and
// the next version of each into its folder. Every way it fails is told on standard error.
// Exit codes: 0 the update succeeded (the success box was shown) and, once the dock is
// re-plugged, every row's chip runs the version of its image; 1 it did not (a failed update ends so
// once the failure shows); 2 bad arguments or run files (no KVHub.ini: the dialog would have no
// rows); 3 the run did not end in time (RunBound).
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/CKVISPDockingApp.h"
#include "app/LanguageChoice.h"
#include "core/IniFile.h"
#include "demo/DemoOptions.h"
#include "demo/DemoUserInterface.h"
#include "demo/RunBound.h"
#include "dockupdate/DockHost.h"
#include "dockupdate/FirmwareCheck.h"
#include "engine/EngineErrors.h"
#include "makechipimage/ChipImages.h"
#include "platform/Host.h"
#include "platform/win32/SystemLibrary.h"
#include "platform/win32/Win32Text.h"
#include "programmers/hub/HubVendorCommand.h"
#include "sim/dock/DockFaults.h"
#include "sim/dock/DockFile.h"
#include "sim/dock/VirtualDock.h"
#include "sim/host/VirtualOs.h"
#include "support/HubImageBuilder.h"
#include "support/ProcessWideObjects.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitUpdateFailed = 1;
constexpr int kExitBadRun = 2;
constexpr unsigned kRunBoundSeconds = 180;
constexpr const char* kSuccessBox = "Firmware update successfully!\nPlease re-plug the updated device.";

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

bool WriteImage(const std::string& name, const std::vector<uint8_t>& image) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    return static_cast<bool>(out);
}

// The hub's new image as the options spoil it: cut short, or with 64 bytes zeroed.
void SpoilHubImage(const demo::DemoOptions& options, std::vector<uint8_t>& hub) {
    if (options.cutHubImage != 0 && options.cutHubImage < hub.size()) hub.resize(options.cutHubImage);
    if (options.damageHubImage && *options.damageHubImage + 64 <= hub.size())
        std::fill_n(hub.begin() + *options.damageHubImage, 64, uint8_t{0});
}

// The images of the default dock, as the update program's build writes them: the firmware each
// chip runs beside the dock file, the next version of each in the run folder (the hub's spoiled as
// the options say).
bool WriteDockImages(const demo::DemoOptions& options) {
    bool written = CreateDirectoryW(L"docks", nullptr) != FALSE || GetLastError() == ERROR_ALREADY_EXISTS;
    for (const uint16_t version : {uint16_t{0x0101}, uint16_t{0x0102}}) {
        const std::string folder = version == 0x0101 ? "docks\\" : "";
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%04X.bin", version);
        std::vector<uint8_t> hub = testing_support::HubImageBuilder(3).Version(version).SizeKb(64).BondingByte('8').Build();
        if (version == 0x0102) SpoilHubImage(options, hub);
        written = written && WriteImage(folder + "hub3" + suffix, hub);
        for (const char* kind : {"realtek", "mcu"}) {
            written = written && WriteImage(folder + kind + suffix, *makechipimage::ChipImage(kind, version));
        }
    }
    written = written && WriteImage("docks\\pd_1201.bin", *makechipimage::ChipImage("pd", 1201));
    return written && WriteImage("pd_1202.bin", *makechipimage::ChipImage("pd", 1202));
}

bool PrepareRunFolder(const demo::DemoOptions& options, sim::DockDescription& dock, sim::DockModelSettings& model,
                      std::string& folder, std::string& error) {
    if (!EnterRunFolder(folder)) {
        error = "cannot enter the program's folder";
        return false;
    }
    // The tool's own look for its settings: without them its dialog has no rows to update.
    char settings[kIniValueSize] = {};
    if (!IniFile::FindSettingsFile(settings, sizeof settings)) {
        error = std::string(engine_error::kNoIniFile) + ": without KVHub.ini beside the program the dialog has no rows";
        return false;
    }
    if (!WriteDockImages(options)) {
        error = "cannot write the dock's images";
        return false;
    }
    // A full path: the profile functions look for a bare file name in the Windows folder.
    return sim::DockFile::Read(folder + "\\docks\\dock.ini", dock, model, error);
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

// The error boxes shown, each quoted ("\"Firmware file is not valid!\""); "no" when none was.
std::string ErrorBoxesSaid(const demo::DemoUserInterface& ui) {
    std::string said;
    for (const std::string& box : ui.ErrorBoxes()) said += (said.empty() ? "\"" : ", \"") + box + "\"";
    return said.empty() ? "no" : said;
}

// ", the last box said "..."" when a box was shown.
std::string LastBoxText(const demo::DemoUserInterface& ui) {
    const std::string box = ui.LastBox();
    return box.empty() ? std::string() : ", the last box said \"" + box + "\"";
}

// Why a run has not ended at its bound.
std::string WhyNotEnded(const demo::DemoUserInterface& ui) {
    if (ui.Pressed()) return "the update Start Update began did not end; the status line reads \"" + ui.Status() + "\"";
    const bool filter = GetFileAttributesW(L"TargetDevice.ini") != INVALID_FILE_ATTRIBUTES;
    return "Start Update was never enabled: the dock does not match the rows of KVHub.ini" +
           std::string(filter ? ", or the dock filter TargetDevice.ini beside the program rejects it" : "") +
           LastBoxText(ui);
}

// Why a run that ended failed; empty when it did not.
std::string WhyFailed(const demo::DemoUserInterface& ui, bool boxShown, bool updated) {
    if (!ui.Pressed()) return "Start Update was never pressed" + LastBoxText(ui);
    if (!boxShown && ui.ClosedAtBox()) {
        return "the user closed the dialog as a box was about to appear; the status line read \"" + ui.Status() + "\"";
    }
    if (!boxShown) return "the update failed: the status line reads \"" + ui.Status() + "\"" + LastBoxText(ui);
    if (!updated) return "the success box was shown, but a row's chip does not run its image (above)";
    return {};
}

int Run(const demo::DemoOptions& options, const sim::DockDescription& description,
        const sim::DockModelSettings& settings, const std::string& folder) {
    dockupdate::DockHost host(description, settings);
    host.Os().settings.systemUiLanguage = options.uiLanguage;
    demo::DemoUserInterface ui(options.holdFile, BeforePress(options, host), options.closeAtBox);
    demo::RunBound bound(kRunBoundSeconds, [&ui] { return WhyNotEnded(ui); });
    platform::Host installed = host.Host();
    installed.ui = &ui;
    bool updated = false;
    {
        platform::ScopedHost scope(installed);
        ui.SetLanguage(app::ChooseLanguage());
        app::CKVISPDockingApp application;
        application.InitInstance();
        // What the end of the process does, done while the virtual host is still installed.
        testing_support::ReleaseProcessWideObjects();
        const bool boxShown = ui.Showed(kSuccessBox);
        std::printf("Start Update pressed: %s; success box: %s; error box: %s\n", ui.Pressed() ? "yes" : "no",
                    boxShown ? "yes" : "no", ErrorBoxesSaid(ui).c_str());
        // The user re-plugs the dock, as the success box asks; each row's chip then runs its image.
        const auto say = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
        host.Dock().Replug();
        dockupdate::FirmwareCheck::Report(host.Dock(), "The dock runs, re-plugged:", say);
        updated = boxShown && dockupdate::FirmwareCheck::EveryChipUpdated(
                                  host.Dock(), dockupdate::FirmwareCheck::DialogItems(host.Dock(), folder + "\\KVHub.ini"),
                                  say);
        const std::string why = WhyFailed(ui, boxShown, updated);
        if (!why.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "KVISPDockingDemo: %s.\n", why.c_str());
        }
    }
    return updated ? kExitSuccess : kExitUpdateFailed;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // As the program does: no library from the program's or the working folder.
    platform::win32::RestrictLibrarySearch();
    demo::DemoOptions options;
    sim::DockDescription dock;
    sim::DockModelSettings settings;
    std::string folder;
    std::string error;
    if (!demo::ParseDemoOptions(Arguments(), options, error) ||
        !PrepareRunFolder(options, dock, settings, folder, error)) {
        std::fprintf(stderr, "KVISPDockingDemo: %s\n", error.c_str());
        return kExitBadRun;
    }
    const int code = Run(options, dock, settings, folder);
    std::fflush(stdout);
    return code;
}
