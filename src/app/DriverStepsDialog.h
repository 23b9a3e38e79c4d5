#pragma once
// What the driver steps ask of the main dialog: its status line, its driver progress bar and the
// timer that animates it, its Start Update button, and the messages that start the update or end
// the dialog. The driver steps call it from their own threads, and the dialog's end waits for
// those threads (DriverSteps' destructor): the messages to the dialog (drivers ready, close, end)
// are posted, never waited for.
#include <string>

namespace app {

class IDriverStepsDialog {
public:
    virtual ~IDriverStepsDialog() = default;
    // The status line shows `text`, redrawn at once.
    virtual void SetStatus(const std::string& text) = 0;
    // The driver progress bar at `position` (0..100), redrawn at once.
    virtual void SetDriverBar(int position) = 0;
    virtual void ShowDriverBar(bool shown) = 0;
    // Timer 88: every 500 ms the dialog calls DriverSteps::OnDriverTimer until it is stopped.
    virtual void StartDriverTimer() = 0;
    virtual void StopDriverTimer() = 0;
    virtual void DisableStart() = 0;
    // The drivers are ready: the update starts (WM_USER+7).
    virtual void PostDriversReady() = 0;
    // WM_CLOSE to the dialog.
    virtual void Close() = 0;
    // Ends the dialog with 0.
    virtual void EndDialog() = 0;
    // The end of a run after the filter driver's removal: the success box when the last update
    // succeeded, then the detach warning.
    virtual void ShowFinalMessages() = 0;
};

}  // namespace app
