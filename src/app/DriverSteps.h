#pragma once
// The driver packages around an update: before it, the class filter driver and (before Windows
// 10) the WinUSB function driver are installed when the item list needs them and they are not
// there; after it, the class filter driver is removed again when this tool installed it. Each
// installation and the removal run on a thread of their own while the dialog's bar is animated.
// When both drivers are needed they are installed one after the other, and the update starts
// once, after both.
#include <atomic>
#include <cstdint>

#include "app/DriverPackages.h"
#include "app/DriverStepsDialog.h"
#include "platform/Thread.h"

namespace app {

// Driver states of the preparation.
constexpr int kDriverReady = 3;
constexpr int kDriverInstallNeeded = 1;
constexpr int kDriverPackageMissing = -1;

class DriverSteps {
public:
    // Texts come from the message table of `language`.
    DriverSteps(IDriverStepsDialog& dialog, int language);
    // Waits for the driver threads.
    ~DriverSteps();
    DriverSteps(const DriverSteps&) = delete;
    DriverSteps& operator=(const DriverSteps&) = delete;

    // The preparation of one press of Start Update: the drivers the item list needs, the WinUSB
    // function driver first; exactly one PostDriversReady once all are ready.
    void PrepareDrivers(bool filterNeeded, bool winUsbNeeded);
    // One driver's preparation: its state; ready with `start` posts DriversReady, a missing
    // package shows message 24 and closes the dialog, an installation needed starts its thread.
    int PrepareFilterDriver(bool start);
    int PrepareWinUsbDriver(bool start);
    // The worker's last step after an update: removes the class filter driver on its thread (which
    // then ends the dialog) when this tool installed it, otherwise shows the final messages.
    void RemoveFilterDriverAfterUpdate();
    // Timer 88.
    void OnDriverTimer();

    // Waits for both driver threads to end (the WinUSB one first, as it may start the other).
    void WaitForThreads();

private:
    int PrepareWinUsb(bool start, bool thenFilter);
    void StartThread(platform::Thread& thread, bool (DriverSteps::*body)());
    void ShowBarAndAnimate();
    // The thread bodies; true when the dialog is to end.
    bool FilterDriverThread();
    bool WinUsbDriverThread();
    bool PackageFolderMissing(const DifxCommand& command);
    bool InstallFilterDriver(const DifxCommand& command);
    bool InstallWinUsbDriver(const DifxCommand& command);
    bool UninstallFilterDriver(const DifxCommand& command);
    // The installer through the retrying runner, judged.
    bool RunRetrying(const DifxCommand& command);
    // The end of an installation: on success its finishing texts (true); on failure message 12.
    bool FinishInstallation(bool installed);
    // A failed step: the bar stopped and hidden, `message` as status and in a box; false.
    bool StepFailed(int message);
    // A step done: after `waitMs` the bar stopped at 100.
    void StepDone(uint32_t waitMs);
    // Opens the installer's log with the system's Notepad; true: the dialog ends.
    bool InstallationFailed();
    void Status(int message);
    void StatusInTurn(int first, int last);
    void StopBox(int message);

    IDriverStepsDialog& m_dialog;
    const int m_language;
    std::atomic<bool> m_install{true};
    std::atomic<bool> m_startAfterWinUsb{false};
    std::atomic<bool> m_filterAfterWinUsb{false};
    std::atomic<int> m_counter{0};
    platform::Thread m_filterThread;
    platform::Thread m_winUsbThread;
};

}  // namespace app
