/*
 * Runs the installer on the class filter and WinUSB driver packages from worker threads and
 * reports each step to the dialog. A preparation call decides on the calling thread whether a
 * driver is ready, missing or to be installed. An installation or removal starts a thread whose
 * body runs the installer, moves the status texts and returns whether the dialog should end; the
 * thread wrapper turns true into EndDialog. Flags set before a thread starts, and the bar counter
 * advanced by the dialog's timer, are atomics because the threads read them.
 */
#include "app/DriverSteps.h"

#include "app/MessageTables.h"
#include "core/FilterDriverState.h"
#include "core/Log.h"
#include "core/OsQueries.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/OsInfo.h"
#include "platform/Processes.h"
#include "platform/UserInterface.h"

namespace app {
namespace {

// Message numbers of the driver steps.
constexpr int kInstalling = 4;
constexpr int kUninstalling = 5;
constexpr int kUninstalled = 6;
constexpr int kInstallFailed = 12;
constexpr int kUninstallFailed = 13;
constexpr int kInstalledFirst = 18;
constexpr int kInstalledLast = 20;
constexpr int kPreparingRemovalFirst = 21;
constexpr int kPreparingRemovalLast = 23;
constexpr int kPackageLost = 24;

constexpr int kInstallAttempts = 3;
constexpr int kInstallWaitSeconds = 30;
constexpr uint32_t kRetryPauseMs = 1000;
constexpr uint32_t kAfterInstallMs = 20000;
constexpr uint32_t kAfterRemovalMs = 5000;
constexpr uint32_t kBeforeRemovalMs = 10000;
constexpr uint32_t kStatusStepMs = 1000;
constexpr int kBarFull = 100;

// The run's own result and the installer's exit code are combined by JudgeDifxCmd, and only its
// kOk counts as success.
bool Judged(int run, int exitCode) { return kvi::JudgeDifxCmd(run, exitCode) == kvi::kOk; }

}  // namespace

DriverSteps::DriverSteps(IDriverStepsDialog& dialog, int language) : m_dialog(dialog), m_language(language) {}

// Each thread's lambda holds this and calls the dialog, so both threads are joined before the
// members go away.
DriverSteps::~DriverSteps() { WaitForThreads(); }

void DriverSteps::WaitForThreads() {
    m_winUsbThread.Join(platform::kInfinite);
    m_filterThread.Join(platform::kInfinite);
}

// When both drivers are needed, the WinUSB step gets start false and thenFilter true, so only the
// filter step posts DriversReady; when WinUSB is needed alone, it posts DriversReady itself.
void DriverSteps::PrepareDrivers(bool filterNeeded, bool winUsbNeeded) {
    if (winUsbNeeded) {
        PrepareWinUsb(!filterNeeded, filterNeeded);
    } else if (filterNeeded) {
        PrepareFilterDriver(true);
    }
}

int DriverSteps::PrepareFilterDriver(bool start) {
    int state = kvi::GetFilterDriverState();
    // A state other than ready is overruled: an installed filter service counts as ready, and the
    // package folder is checked only when there is no such service. A valid package leaves the
    // state as read.
    if (state != kDriverReady) {
        if (kvi::IsFilterDriverServiceInstalled()) {
            state = kDriverReady;
        } else if (!kvi::IsFilterDriverPackageValid(FilterDriverBaseFolder())) {
            state = kDriverPackageMissing;
        }
    }
    if (state == kDriverInstallNeeded) {
        m_install = true;
        ShowBarAndAnimate();
        StartThread(m_filterThread, &DriverSteps::FilterDriverThread);
    } else if (state == kDriverPackageMissing) {
        platform::Ui().ShowMessageBox(MessageText(m_language, kPackageLost), "",
                                      platform::kMbIconWarning | platform::kMbSystemModal);
        m_dialog.Close();
    } else if (start) {
        m_dialog.PostDriversReady();
    }
    return state;
}

int DriverSteps::PrepareWinUsbDriver(bool start) { return PrepareWinUsb(start, false); }

int DriverSteps::PrepareWinUsb(bool start, bool thenFilter) {
    const bool ready = GetOsMajorVersion() >= 10 || kvi::IsDfuDeviceOnWinUsb();
    if (ready) {
        if (thenFilter) {
            PrepareFilterDriver(true);
        } else if (start) {
            m_dialog.PostDriversReady();
        }
        return kDriverReady;
    }
    m_install = true;
    m_startAfterWinUsb = start;
    m_filterAfterWinUsb = thenFilter;
    ShowBarAndAnimate();
    StartThread(m_winUsbThread, &DriverSteps::WinUsbDriverThread);
    return kDriverInstallNeeded;
}

void DriverSteps::RemoveFilterDriverAfterUpdate() {
    // Removal happens only when the filter driver is not in kFilterDriverInstalledState and the
    // helper service exists.
    const bool installedByTool = kvi::GetFilterDriverState() != kvi::kFilterDriverInstalledState &&
                                 ServiceExists(kvi::kFilterHelperService);
    if (!installedByTool) {
        m_dialog.ShowFinalMessages();
        return;
    }
    StatusInTurn(kPreparingRemovalFirst, kPreparingRemovalLast);
    platform::Clock().Sleep(kBeforeRemovalMs);
    m_install = false;
    ShowBarAndAnimate();
    StartThread(m_filterThread, &DriverSteps::FilterDriverThread);
}

void DriverSteps::OnDriverTimer() {
    const int counter = ++m_counter;
    // The counter wraps after 100 without moving the bar. At 100 the bar shows full; the next tick
    // resets the counter to 0 and leaves the bar as it is; the tick after that shows 1.
    if (counter > kBarFull) {
        m_counter = 0;
        return;
    }
    m_dialog.SetDriverBar(counter);
}

void DriverSteps::ShowBarAndAnimate() {
    m_counter = 0;
    m_dialog.SetDriverBar(0);
    m_dialog.ShowDriverBar(true);
    m_dialog.StartDriverTimer();
}

void DriverSteps::StartThread(platform::Thread& thread, bool (DriverSteps::*body)()) {
    thread.Join(platform::kInfinite);  // the thread that ran before has ended its work
    thread.Start([this, body]() -> unsigned {
        if ((this->*body)()) m_dialog.EndDialog();
        return 0;
    });
}

// An installation posts DriversReady and keeps the dialog open (false). A missing folder, a failed
// installation and any removal, whether it failed or not, end the dialog (true).
bool DriverSteps::FilterDriverThread() {
    const DifxCommand command =
        DifxCommandFor(DriverPackage::ClassFilter, m_install ? DriverAction::Install : DriverAction::Remove);
    m_dialog.DisableStart();
    if (PackageFolderMissing(command)) return true;
    if (!m_install) {
        UninstallFilterDriver(command);
        return true;
    }
    if (!InstallFilterDriver(command)) return InstallationFailed();
    m_dialog.PostDriversReady();
    return false;
}

bool DriverSteps::WinUsbDriverThread() {
    const DifxCommand command = DifxCommandFor(DriverPackage::WinUsb, DriverAction::Install);
    // The log is deleted before the WinUSB run, so a log opened after a failure comes from this
    // run; the filter thread does not delete it.
    platform::Files().Delete(kDifxLogPath);
    m_dialog.DisableStart();
    if (PackageFolderMissing(command)) return true;
    if (!InstallWinUsbDriver(command)) return InstallationFailed();
    // This follows the choice made during preparation: either hand over to the filter step, which
    // may start the filter thread from this thread, or post DriversReady.
    if (m_filterAfterWinUsb) {
        PrepareFilterDriver(true);
    } else if (m_startAfterWinUsb) {
        m_dialog.PostDriversReady();
    }
    return false;
}

bool DriverSteps::PackageFolderMissing(const DifxCommand& command) {
    if (platform::Files().IsFolder(command.folder)) return false;
    Status(kPackageLost);
    StopBox(kPackageLost);
    return true;
}

bool DriverSteps::InstallFilterDriver(const DifxCommand& command) {
    Status(kInstalling);
    bool installed = false;
    // The installer runs up to three times, at most 30 s each, with 1 s between runs, and a
    // timeout ends the loop at once. Example: run 1 fails with an exit code and run 2 times out,
    // so no third run follows and the result is false.
    for (int attempt = 1; attempt <= kInstallAttempts && !installed; ++attempt) {
        int exitCode = 0;
        const int run = kvi::RunDifxCmd(command.folder, command.parameters, kInstallWaitSeconds, exitCode);
        installed = Judged(run, exitCode);
        // An installer still running is never joined by another one.
        if (installed || run == kvi::kTimeout || attempt == kInstallAttempts) break;
        platform::Console().Write("Retry Install driver!");
        platform::Clock().Sleep(kRetryPauseMs);
    }
    return FinishInstallation(installed);
}

bool DriverSteps::InstallWinUsbDriver(const DifxCommand& command) {
    Status(kInstalling);
    return FinishInstallation(RunRetrying(command));
}

bool DriverSteps::RunRetrying(const DifxCommand& command) {
    int exitCode = 0;
    const int run = kvi::RunDifxCmdRetrying(command.folder, command.parameters, exitCode);
    return Judged(run, exitCode);
}

bool DriverSteps::FinishInstallation(bool installed) {
    // On success, 20 s pass before the bar stops at 100; messages 18 to 20 then take three more
    // seconds before the bar is hidden.
    if (!installed) return StepFailed(kInstallFailed);
    StepDone(kAfterInstallMs);
    StatusInTurn(kInstalledFirst, kInstalledLast);
    m_dialog.ShowDriverBar(false);
    return true;
}

bool DriverSteps::StepFailed(int message) {
    m_dialog.StopDriverTimer();
    m_dialog.ShowDriverBar(false);
    Status(message);
    StopBox(message);
    return false;
}

void DriverSteps::StepDone(uint32_t waitMs) {
    platform::Clock().Sleep(waitMs);
    m_dialog.StopDriverTimer();
    m_dialog.SetDriverBar(kBarFull);
}

bool DriverSteps::InstallationFailed() {
    std::string system;
    uint32_t error = 0;
    // When SystemDirectory fails, error is still 0 in the log line; in every case the result is
    // true and the dialog ends.
    if (!platform::Os().SystemDirectory(system) ||
        !platform::Processes().OpenDocumentWith(system + "\\notepad.exe", kDifxLogPath, error)) {
        Log(kLogError, "The installer log cannot be opened (%u).\n", error);
    }
    return true;
}

bool DriverSteps::UninstallFilterDriver(const DifxCommand& command) {
    Status(kUninstalling);
    // The removal runs once through the retrying runner; on success, 5 s pass before message 6 and
    // the final messages are shown.
    if (!RunRetrying(command)) return StepFailed(kUninstallFailed);
    StepDone(kAfterRemovalMs);
    Status(kUninstalled);
    m_dialog.ShowFinalMessages();
    return true;
}

void DriverSteps::Status(int message) { m_dialog.SetStatus(MessageText(m_language, message)); }

void DriverSteps::StatusInTurn(int first, int last) {
    // The range is inclusive: 18 to 20 shows three texts over three seconds while the calling
    // thread sleeps.
    for (int message = first; message <= last; ++message) {
        Status(message);
        platform::Clock().Sleep(kStatusStepMs);
    }
}

void DriverSteps::StopBox(int message) {
    platform::Ui().ShowMessageBox(MessageText(m_language, message), "", platform::kMbIconError | platform::kMbSystemModal);
}

}  // namespace app
