#include "dockupdate/DialogRun.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "app/CKVISPDockingApp.h"
#include "app/DialogIds.h"
#include "app/LanguageChoice.h"
#include "dockupdate/DockUpdateProgram.h"
#include "dockupdate/FailureStatus.h"
#include "dockupdate/FirmwareCheck.h"
#include "platform/linux/ConsoleUserInterface.h"
#include "sim/dock/VirtualDock.h"
#include "sim/host/VirtualClock.h"
#include "support/ProcessWideObjects.h"

namespace dockupdate {
namespace {

constexpr const char* kSuccessBox = "Firmware update successfully!\nPlease re-plug the updated device.";

bool ShowsFailure(platform::ConsoleUserInterface& ui, int language) {
    return IsFailureStatus(ui.Text(app::kStatusLine), language);
}

// The text host on the dock's virtual clock: a timer ticks when the clock passes its time.
class VirtualTimeConsole : public platform::ConsoleUserInterface {
protected:
    void WakeAt(uint64_t tickMs) override {
        sim::AtDeviceTime(tickMs, [this, alive = std::weak_ptr<int>(m_alive)] {
            if (alive.lock()) TimersDue();
        });
    }

private:
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace

int RunDialogMode(DockHost& host) {
    VirtualTimeConsole ui;
    ui.PressWhenEnabled(app::kStartButton);
    platform::Host installed = host.Host();
    installed.ui = &ui;
    platform::ScopedHost scope(installed);
    const int language = app::ChooseLanguage();
    std::atomic<bool> ended{false};
    std::thread closer([&] {
        bool closing = false;
        while (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!closing && ShowsFailure(ui, language)) closing = ui.PostToDialog(platform::kWmClose, 0, 0);
        }
    });
    app::CKVISPDockingApp application;
    application.InitInstance();
    ended = true;
    closer.join();
    // What a Windows process does at its exit, done while the virtual host is still installed.
    testing_support::ReleaseProcessWideObjects();
    std::printf("Modelled time: %.1f s\n", static_cast<double>(host.Clock().TickMs()) / 1000.0);
    if (!ui.Showed(kSuccessBox)) return kExitUpdateFailed;
    // The user re-plugs the dock, as the success box asks; each row's chip then runs its image.
    const auto say = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
    host.Dock().Replug();
    FirmwareCheck::Report(host.Dock(), "The dock runs, re-plugged:", say);
    const bool updated = FirmwareCheck::EveryChipUpdated(host.Dock(), FirmwareCheck::DialogItems("KVHub.ini"), say);
    return updated ? kExitSuccess : kExitUpdateFailed;
}

}  // namespace dockupdate
