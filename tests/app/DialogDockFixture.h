#pragma once
// The main dialog on the virtual host and dock, with the scripted user-interface host: the
// application runs its dialog on a user-interface thread of its own; the test presses buttons
// (posted commands), waits in real time for what the dialog shows, and reads the dock afterwards.
// Every wait is bounded: a dialog that hangs fails the test instead of the test program.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "agent/AgentDockFixture.h"
#include "app/CISPDockingDlg.h"
#include "app/CompanionApp.h"
#include "app/CKVISPDockingApp.h"
#include "app/DialogIds.h"
#include "core/FilterDriverState.h"
#include "programmers/hub/HubUpdateDock.h"
#include "sim/host/VirtualDriverStore.h"
#include "support/HubImageBuilder.h"

namespace dialog_test {

using Bytes = std::vector<uint8_t>;
using ShownMessageBoxes = std::vector<sim::ShownMessageBox>;
using testing_support::HubImageBuilder;

// The real time a test waits for the dialog before it fails.
constexpr auto kPatience = std::chrono::seconds(30);

// The English texts the dialog shows.
constexpr const char* kSuccessBox = "Firmware update successfully!\nPlease re-plug the updated device.";
constexpr const char* kUpdateError = "Firmware update ERROR! Please check it.";
constexpr const char* kNoDevice = "No device connected. Please restart ISP tool!!";

// A series-5 hub (item digit 7) running `version` from bank A.
inline sim::DockDescription Series5Dock(uint16_t version = 0x0102) {
    sim::DockDescription d;
    d.hubs.push_back(agent_test::Hub(hubupdate::Series5(), 2, version, 0x31, 0x21));
    return d;
}

inline Bytes Series5Image(uint16_t version) { return HubImageBuilder(5).Version(version).BondingByte('8').Build(); }

class DialogDockTest : public agent_test::AgentDockTest {
protected:
    ~DialogDockTest() override {
        Join();
        *m_alive = false;
    }

    void TearDown() override {
        Join();
        for (const std::string& failure : user.Failures()) ADD_FAILURE() << failure;
    }

    // The settings of section "KVHub" and the firmware sections, as lines of the settings file.
    // The class filter driver is there as a product installation leaves it.
    void BuildDock(const sim::DockDescription& dock, const std::string& settings, sim::DockModelSettings model = {}) {
        Build(dock, settings, model);
        registry.SetRedirect32(os.settings.wow64);
        store.Install();
        user.SetStrict(true);
    }

    // A host that has never had the class filter driver: its package lies below the program's
    // folder with the installer (unless `package` is false), and the system's Notepad can open the
    // installer's log.
    void BuildFreshHost(const sim::DockDescription& dock, const std::string& settings, bool package = true) {
        BuildDock(dock, settings);
        store.Remove();
        launcher.Script(os.settings.systemDirectory + "\\notepad.exe *", {});
        if (!package) return;
        const std::string variant = kvi::FilterDriverVariant();
        for (const std::string& file : sim::VirtualDriverStore::PackageFiles())
            m_scratch.Write("Driver/Device Filter/" + variant + "/" + file, "x");
        store.ScriptInstaller(m_scratch.Path("Driver\\Device Filter\\") + variant + "\\");
    }

    // The line "BinFile=..." of an image file written into the working directory.
    std::string BinFile(const std::string& section, const std::string& name, const Bytes& image) {
        const std::wstring path = WriteImage(name, image);
        return "[" + section + "]\r\nBinFile=" + std::string(path.begin(), path.end()) + "\r\n";
    }

    void StartApp() {
        m_ended = false;
        m_ui = std::thread([this] {
            app::CKVISPDockingApp application;
            m_code = application.InitInstance() ? 1 : 0;
            m_dialogCode = m_lastDialogCode;
            m_ended = true;
        });
    }

    // Runs the dialog itself (in English), which the test may then ask.
    void StartDialog() {
        m_ended = false;
        m_dialog = std::make_unique<app::CISPDockingDlg>(app::kEnglish);
        m_ui = std::thread([this] {
            m_dialogCode = user.RunDialog(*m_dialog);
            m_ended = true;
        });
    }

    // Runs `action` on the virtual clock once the update runs (on whichever thread moves the
    // clock then, while the worker is inside the update), looking every `stepMs` of the clock.
    void DuringUpdate(std::function<void()> action, uint64_t stepMs = 100) {
        const uint64_t at = clock.TickMs() + stepMs;
        clock.At(at, [this, action, stepMs, alive = m_alive] {
            if (!*alive) return;
            if (m_dialog && m_dialog->UpdateRunning()) {
                action();
            } else {
                DuringUpdate(action, stepMs);
            }
        });
    }

    // Where a control change lies in the order of all changes; -1 when it never came.
    int ChangeIndex(int id, const std::string& text, bool last = false) const {
        const std::vector<platform::ControlChange> log = user.ControlLog();
        int found = -1;
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].kind != platform::ControlChange::Kind::Text || log[i].id != id || log[i].text != text) continue;
            found = static_cast<int>(i);
            if (!last) break;
        }
        return found;
    }

    // The companion application, running from its folder below the scratch folder with the key
    // where the tool saves its path; m_companionPath and m_companion name it.
    void StartCompanion() {
        m_scratch.Write("Pellarix/PxApp.exe", "MZ");
        m_companionPath = m_scratch.Path("Pellarix\\PxApp.exe");
        registry.AddKey(platform::kCurrentUser, app::kCompanionKey);
        sim::VirtualProcessSpec spec;
        spec.modulePath = m_companionPath;
        spec.windowClass = app::kCompanionWindowClass;
        m_companion = running.Start(spec);
        running.ProvideProgram(launcher, spec);
    }

    bool WaitUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    bool StartEnabled() const { return user.Enabled(app::kStartButton); }
    // The Start button enabled by a scan (it starts disabled).
    bool WaitStartEnabled() {
        return WaitUntil([this] {
            const std::vector<int> enables = user.EnableHistory(app::kStartButton);
            return !enables.empty() && enables.back() == 1;
        });
    }
    void Press(int id) { user.PostToDialog(platform::kWmCommand, static_cast<uintptr_t>(id), 0); }
    bool WaitEnded() { return WaitUntil([this] { return m_ended.load(); }); }

    // What the dock and its hubs' ports have been asked, all told.
    size_t Queries() const { return dock->Requests().size() + ports->Requests().size(); }

    // Opens the dialog, presses Start Update once it is enabled and waits for the run's end.
    bool UpdateToTheEnd() {
        StartDialog();
        if (!WaitStartEnabled()) return false;
        Press(app::kStartButton);
        const bool ended = WaitEnded();
        Join();
        return ended;
    }

    // The dialog's first scan has come and gone: the dock's hubs have been enumerated, and no more
    // queries came for a while.
    bool WaitFirstScanOver() {
        if (!WaitUntil([this] { return Queries() != 0; })) return false;
        size_t seen = 0;
        auto quietSince = std::chrono::steady_clock::now();
        return WaitUntil([&] {
            const size_t now = Queries();
            if (now != seen) {
                seen = now;
                quietSince = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(300);
        });
    }
    void Join() {
        if (!m_ui.joinable()) return;
        if (!WaitEnded()) {
            ADD_FAILURE() << "the dialog did not end";
            user.EndDialog(0);
        }
        m_ui.join();
        m_dialog.reset();
    }
    std::string Status() const { return user.Text(app::kStatusLine); }
    // Whether hub `hub` runs its mask-ROM code; safe while the dialog's threads use the dock.
    bool RunsMaskRom(size_t hub) {
        return dock->WithHub(hub, [](const sim::VirtualHub& h) { return h.RunsMaskRom(); });
    }

    // The hub's version after the dock was plugged in again.
    int32_t VersionAfterReplug() {
        dock->Replug();
        kvi::DeviceList list;
        if (Scan(list) != kvi::kOk || list.empty()) return -1;
        return list[0]->GetVersion(kvi::ComponentType::Hub);
    }

    sim::VirtualDriverStore store{registry, services, launcher, os};
    std::unique_ptr<app::CISPDockingDlg> m_dialog;
    // Cleared when the test's part of the fixture is gone; the clock's actions look at it first.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::thread m_ui;
    std::atomic<bool> m_ended{false};
    int m_code = -1;
    int m_dialogCode = -1;
    int m_lastDialogCode = -1;
    std::string m_companionPath;
    uint32_t m_companion = 0;
};

}  // namespace dialog_test
