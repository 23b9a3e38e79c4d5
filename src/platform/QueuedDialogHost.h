#pragma once
// The dialog half of a user-interface host built on a message queue, as the Windows dialog
// behaves: the thread that runs the dialog takes posted and sent messages in order and hands them
// to the dialog's handler; a message sent from the user-interface thread itself is handled at
// once (re-entrantly), one sent from another thread waits in the queue until it has been handled;
// timers are messages that the loop generates on the platform's clock. Control operations from
// another thread are carried out on the user-interface thread like a sent message. Once the
// dialog's destruction has begun, every waiting and every further Send (and control operation of
// another thread) returns at once, unhandled.
//
// Boxes follow the contract of IUserInterface: one owned by the dialog that another thread asks for
// is shown on the user-interface thread, like a sent message; once the dialog's destruction has
// begun, no box or message dialog of another thread is shown (answer 0) until the next dialog runs.
//
// A derived host shows the controls (ApplyControl, on the user-interface thread) and the boxes
// (PresentBox and PresentMessageDialog, on the thread that is to wait for the answer).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/UserInterface.h"

namespace platform {

// One change of a control, as a host shows it.
struct ControlChange {
    enum class Kind { Title, Text, Enable, Show, Progress, DialogIcon, ButtonIcon };
    Kind kind = Kind::Text;
    int id = 0;
    std::string text;
    int value = 0;  // Enable, Show: 0 or 1; Progress: the percent; ButtonIcon: the size
};

class QueuedDialogHost : public IUserInterface {
public:
    QueuedDialogHost() = default;
    ~QueuedDialogHost() override = default;

    int ShowMessageBox(const MessageBoxRequest& box) final;
    using IUserInterface::ShowMessageBox;
    void ShowMessageDialog(const std::string& text, const std::string& caption, Rgb colour) final;

    int RunDialog(IDialogHandler& handler) override;
    void EndDialog(int code) override;
    intptr_t SendToDialog(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool PostToDialog(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void SetTimer(uint32_t id, uint32_t ms) override;
    void KillTimer(uint32_t id) override;
    void RefreshNow() override;

    void SetWindowTitle(const std::string& text) override;
    void SetControlText(int id, const std::string& text) override;
    void EnableControl(int id, bool enable) override;
    void ShowControl(int id, bool show) override;
    void SetProgress(int id, int percent) override;
    void ShowDialogIcon() override;
    void ShowIconOnButton(int id, int size) override;

    // True while a dialog runs (from the start of RunDialog until it returns).
    bool DialogRunning() const;
    // True when called on the thread that runs the dialog.
    bool OnDialogThread() const;

protected:
    // Shows one change; called on the user-interface thread.
    virtual void ApplyControl(const ControlChange& change) = 0;
    // Shows a box or the message dialog and returns the answer.
    virtual int PresentBox(const MessageBoxRequest& box) = 0;
    virtual void PresentMessageDialog(const std::string& text, const std::string& caption, Rgb colour) = 0;
    // A box (or message dialog) of another thread was not shown: the dialog's destruction had begun.
    virtual void OnBoxWithheld(const std::string& text) { (void)text; }
    // A thread asks for a box or message dialog showing `text`; called first, on that thread.
    virtual void OnBoxAsked(const std::string& text) { (void)text; }
    // The running dialog's destruction has begun.
    bool DestructionBegun() const;
    // A Send of another thread has waited `limitMs` of real time for the user-interface thread
    // (the watchdog of SetSendLimitMs); it returns unhandled after this call.
    virtual void OnSendStuck(uint32_t message, uint32_t limitMs) { (void)message, (void)limitMs; }
    // A timer falls due at `tickMs` on the platform's clock; a host whose clock can run actions at a
    // time calls TimersDue then (the loop also looks at its timers every millisecond of real time).
    virtual void WakeAt(uint64_t tickMs) { (void)tickMs; }
    // Queues a tick of every timer that is due.
    void TimersDue();
    // Boxes of other threads are shown again although no new dialog has run (no dialog runs).
    void ForgetEndedDialog();
    // The real time a Send of another thread waits at most (0: no limit).
    void SetSendLimitMs(uint32_t ms) { m_sendLimitMs = ms; }

private:
    struct Pending {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        intptr_t lParam = 0;
        std::function<intptr_t()> call;  // a control operation or a box instead of a message
        bool sent = false;
        bool done = false;
        intptr_t result = 0;
    };
    struct Timer {
        uint32_t periodMs = 0;
        uint64_t dueMs = 0;
    };

    void Control(ControlChange change);
    // The boxes of another thread are withheld: a dialog's destruction has begun and no new one
    // runs since.
    bool BoxesWithheld() const;
    // Queues a sent entry of another thread and waits until it is handled (or the watchdog gives
    // up); `lock` is held on entry and may be released on return.
    intptr_t Await(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Pending>& entry);
    // Handles one message on the user-interface thread, with the default handling of the closing
    // messages.
    intptr_t Dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Handles what is queued, until the dialog is to end.
    void DrainQueue(std::unique_lock<std::mutex>& lock);
    void QueueDueTimers(std::unique_lock<std::mutex>& lock);
    void Destroy(std::unique_lock<std::mutex>& lock);
    void Finish(Pending& entry, intptr_t result);

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_handled;
    IDialogHandler* m_handler = nullptr;
    std::thread::id m_uiThread;
    std::thread::id m_lastUiThread;  // of the last dialog, also once it has ended
    bool m_ending = false;
    bool m_destroying = false;
    int m_endCode = 0;
    std::deque<std::shared_ptr<Pending>> m_queue;
    std::map<uint32_t, Timer> m_timers;
    std::set<uint32_t> m_ticking;  // timers with a tick in the queue
    uint32_t m_sendLimitMs = 0;
};

}  // namespace platform
