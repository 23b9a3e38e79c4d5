#pragma once
// The Windows dialog host as the demonstration drives it: the real dialog and real message boxes,
// with a scripted user. It presses Start Update once, as soon as a scan enables it (the button's
// click, WM_COMMAND with BN_CLICKED, posted to the dialog), answers every message box itself (OK,
// and No to a question), closes the dialog (WM_CLOSE, posted) as soon as its status line shows a
// failure, which leaves the dialog open, and, when asked, holds the run before the first box after
// the press until a screenshot has been taken (see DemoOptions.h); asked to, it closes the dialog
// as a box of another thread is about to appear. The dialog's timers tick on the
// virtual clock, as every other wait of the virtual host does: a timer of 1000 ms ticks once a
// modelled second; a tick still queued when its timer is killed is dropped.
#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Win32UserInterface.h"

namespace demo {

class DemoUserInterface : public platform::Win32UserInterface {
public:
    static constexpr DWORD kHoldBoundMs = 60000;

    // How long the box of --close-at-box waits for the dialog's destruction to begin.
    static constexpr DWORD kCloseBoundMs = 20000;

    // `beforePress` (when given) runs once, just before Start Update is pressed; with
    // `closeAtBox` the user closes the dialog as a box of another thread is about to appear.
    DemoUserInterface(std::string holdFile, std::function<void()> beforePress, bool closeAtBox = false);

    int RunDialog(platform::IDialogHandler& handler) override;
    void SetTimer(uint32_t id, uint32_t ms) override;
    void KillTimer(uint32_t id) override;
    void EnableControl(int id, bool enable) override;
    void SetControlText(int id, const std::string& text) override;
    int ShowMessageBox(const platform::MessageBoxRequest& box) override;
    using platform::Win32UserInterface::ShowMessageBox;

    // The language whose failure texts the status line is watched for; set before the dialog
    // runs.
    void SetLanguage(int language) { m_language = language; }
    bool Pressed() const { return m_pressed; }
    // Whether a box with this text was shown.
    bool Showed(const std::string& text) const;
    // The text of the last box shown (empty when none was) and the status line's last text.
    std::string LastBox() const;
    // The texts of the error boxes shown, in order: those with the error icon or with the system's
    // default caption ("Error").
    std::vector<std::string> ErrorBoxes() const;
    // Whether the user closed the dialog as a box of another thread was about to appear.
    bool ClosedAtBox() const { return m_closedAtBox; }
    std::string Status() const;

protected:
    int PresentBox(const platform::MessageBoxRequest& box, void* owner) override;

private:
    // Closes the dialog and waits until its destruction has begun (at most kCloseBoundMs).
    void CloseAndAwaitDestruction();
    // Writes the hold file and waits until it is gone or the bound has passed.
    void Hold();
    HWND MainDialog() const;
    bool TimerIsCurrent(uint32_t id, uint64_t generation);
    // The next tick of timer `id`, unless it has been set again or killed since `generation`.
    void TickLater(uint32_t id, uint32_t ms, uint64_t generation);

    const std::string m_holdFile;
    const std::function<void()> m_beforePress;
    std::atomic<DWORD> m_uiThread{0};
    std::atomic<bool> m_pressed{false};
    std::atomic<bool> m_held{false};
    std::atomic<int> m_language{0};
    std::atomic<bool> m_closing{false};
    const bool m_closeAtBox;
    std::atomic<bool> m_closedAtBox{false};
    std::atomic<bool> m_destroying{false};
    mutable std::mutex m_lock;
    std::vector<std::string> m_boxes;
    std::vector<std::string> m_errorBoxes;
    std::string m_status;
    std::map<uint32_t, uint64_t> m_timers;  // each timer's generation
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace demo
