#include "dockupdate/DialogRun.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "agent/DeviceAgent.h"
#include "app/CKVISPDockingApp.h"
#include "app/DialogIds.h"
#include "app/LanguageChoice.h"
#include "core/IniFile.h"
#include "dockupdate/DialogWatch.h"
#include "dockupdate/DockUpdateProgram.h"
#include "dockupdate/EmptyScan.h"
#include "dockupdate/FirmwareCheck.h"
#include "dockupdate/TextHost.h"
#include "engine/EngineErrors.h"
#include "platform/Host.h"
#include "platform/IniReader.h"
#include "sim/dock/DockFirmware.h"
#include "sim/dock/VirtualDock.h"
#include "sim/host/VirtualClock.h"
#include "support/ProcessWideObjects.h"

namespace dockupdate {
namespace {

constexpr const char* kSuccessBox = "Firmware update successfully!\nPlease re-plug the updated device.";

void Say(const std::string& line) { std::printf("%s\n", line.c_str()); }

int Failed(const std::string& why, int code) {
    std::fflush(stdout);
    std::fprintf(stderr, "dockupdate: %s.\n", why.c_str());
    return code;
}

// "IspItems=146 of /path/KVHub.ini".
std::string Rows(const std::string& settings) {
    return "IspItems=" + platform::Ini().Load(settings)->GetString("KVHub", "IspItems", "") + " of " + settings;
}

// Why a dialog that was closed at the bound never started its update, found by the scan it would
// have made; once the run's update began, only that it did not end.
std::string WhyNotEnded(TextHost& ui, const std::string& settings) {
    const std::string box = ui.LastBox();
    const std::string said = box.empty() ? "" : "; the dialog said \"" + box + "\"";
    if (ui.StartPressed())
        return "the update Start Update began did not end; the status line reads \"" + ui.Text(app::kStatusLine) + "\"";
    kvi::DeviceAgent agent;
    kvi::DeviceList list;
    const bool found = agent.ScanByType(list, kvi::ComponentType::None, false) == kvi::kOk && !list.empty();
    agent.ReleaseDeviceList(list);
    if (found) return "Start Update was never enabled: the dock does not match the rows " + Rows(settings) + said;
    return "Start Update was never enabled: the scan found no dock: " + WhyTheScanFoundNothing(agent) + said;
}

// After the dialog: the user re-plugs the dock, as the success box asks; each row's chip then runs
// its image, and every other chip what it ran in `before`.
int CheckRows(DockHost& host, TextHost& ui, const std::string& settings, const std::vector<sim::DockChip>& before) {
    if (!ui.Showed(kSuccessBox)) {
        const std::string box = ui.LastBox();
        // A dialog that ended before Start Update was pressed (a box at its start: an image it cannot
        // read, a missing file) updated nothing: no update failed.
        if (!ui.StartPressed()) {
            const std::string ended = box.empty() ? "" : ": the dialog ended with the box \"" + box + "\"";
            return Failed("Start Update was never pressed" + ended, kExitUpdateFailed);
        }
        return Failed("the update failed: the status line reads \"" + ui.Text(app::kStatusLine) + "\"" +
                          (box.empty() ? "" : " and the last box said \"" + box + "\""),
                      kExitUpdateFailed);
    }
    host.Dock().Replug();
    FirmwareCheck::Report(host.Dock(), "The dock runs, re-plugged:", Say);
    const std::vector<UpdatedChip> rows = FirmwareCheck::DialogItems(host.Dock(), settings);
    const bool updated = FirmwareCheck::EveryChipUpdated(host.Dock(), rows, Say);
    std::vector<std::string> lost;
    const bool kept = FirmwareCheck::UnnamedChipsKept(host.Dock(), before, rows, Say, &lost);
    if (!updated)
        return Failed("the success box was shown, but a row's chip does not run its image (above)", kExitUpdateFailed);
    if (kept) return kExitSuccess;
    return Failed("the success box was shown, but the check after the re-plug found " + FirmwareCheck::Joined(lost),
                  kExitUpdateFailed);
}

}  // namespace

int RunDialogMode(DockHost& host, unsigned boundSeconds) {
    TextHost ui;
    platform::Host installed = host.Host();
    installed.ui = &ui;
    platform::ScopedHost scope(installed);
    char settings[kIniValueSize] = {};
    if (!IniFile::FindSettingsFile(settings, sizeof settings))
        return Failed(std::string(engine_error::kNoIniFile) + ": without KVHub.ini beside the program the dialog has no rows",
                      kExitBadInput);
    const std::vector<sim::DockChip> before = sim::DockFirmware::ListWithKeptImages(host.Dock());
    const std::vector<ControllerAt> inIspCode = FirmwareCheck::ControllersInIspCode(host.Dock());
    const int language = app::ChooseLanguage();
    DialogWatch watch(ui, language, boundSeconds, [&ui] {
        return "the update Start Update began did not end; the status line reads \"" + ui.Text(app::kStatusLine) + "\"";
    });
    {
        app::CKVISPDockingApp application;
        application.InitInstance();
    }
    watch.Stop();
    std::printf("Modelled time: %.1f s\n", static_cast<double>(host.Clock().TickMs()) / 1000.0);
    // Only the success box has the dock re-plugged: every other end leaves the hubs as the run left
    // them, which the run's last line tells.
    if (watch.TimedOut() || !ui.Showed(kSuccessBox)) Say(FirmwareCheck::LeftInIspMode(host.Dock(), inIspCode));
    const int code = watch.TimedOut() ? Failed("the dialog did not end within " + std::to_string(boundSeconds) +
                                                   " s: " + WhyNotEnded(ui, settings),
                                               kExitNoEnd)
                                      : CheckRows(host, ui, settings, before);
    // What a Windows process does at its exit, done while the virtual host is still installed.
    testing_support::ReleaseProcessWideObjects();
    return code;
}

}  // namespace dockupdate
