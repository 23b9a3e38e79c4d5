#pragma once
// The user-interface host of Windows: the main dialog (resource 103) run modally with
// DialogBoxParam with the program's icon (resource 153), the message dialog (resource 151),
// message boxes, timers and the lookup and placement of another instance's window. Texts are UTF-8
// and cross to UTF-16 here.
//
// Windows lets a thread set timers and end a dialog only for its own windows, so every control
// update, timer and end asked from another thread is carried out on the user-interface thread:
// control updates and messages sent to the dialog through a posted private message whose caller
// waits until it is done, timers and the end through posted ones alone.
//
// The caller of a control update or send waits for its call or for the start of the dialog's
// destruction, whichever comes first: a call not yet begun then is dropped (0, unhandled). A plain
// SendMessage would wait for the dialog's thread to serve it, and the dialog's destruction waits
// for the threads that work for it: a send on its way when the dialog was closed would hold both
// for ever. A box owned by the dialog is such a call too: shown by another thread, it would
// disable its owner through the dialog's thread, which may be waiting for that very thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/UserInterface.h"

namespace platform {

class Win32UserInterface : public IUserInterface {
public:
    int ShowMessageBox(const MessageBoxRequest& box) override;
    using IUserInterface::ShowMessageBox;
    void ShowMessageDialog(const std::string& text, const std::string& caption, Rgb colour) override;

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

    uint64_t CreateInstanceMutex(const std::string& name, bool& alreadyExisted) override;
    void CloseInstanceMutex(uint64_t handle) override;
    WindowId FindTopLevelWindow(const std::string& title) override;
    void BringToForeground(WindowId window) override;
    bool IsMinimised(WindowId window) override;
    void Restore(WindowId window) override;
    bool WindowSize(WindowId window, int& width, int& height) override;
    void PrimaryScreenSize(int& width, int& height) override;
    void MoveAndShow(WindowId window, int x, int y) override;

protected:
    // Shows the box on the calling thread, owned by `owner` (null: no owner); returns the answer.
    virtual int PresentBox(const MessageBoxRequest& box, void* owner);

public:
    // The window procedure's side (called on the user-interface thread only).
    intptr_t Dispatch(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam, bool& handled);

private:
    // A call carried to the user-interface thread for another thread.
    struct CrossCall {
        const std::function<intptr_t(void* window)>* work = nullptr;
        intptr_t result = 0;
        bool done = false;
    };

    // Runs `work` on the user-interface thread (at once when called there) and returns when it
    // is done; nothing when no dialog runs or its destruction has begun.
    void OnUiThread(const std::function<void(void* window)>& work);
    // From another thread: posts `work` to the dialog `window` and waits until it has run (its
    // result) or the dialog's destruction has begun before it ran (0).
    intptr_t CallAcross(void* window, const std::function<intptr_t(void* window)>& work);
    // On the user-interface thread: runs a posted call unless its caller has given it up.
    void RunPostedCall(void* window, CrossCall* call);
    // The dialog's destruction begins: the calls still waiting are given up.
    void BeginDestruction();
    bool IsUiThread() const;
    // Boxes of this thread are not shown: a dialog's destruction has begun (and no new dialog
    // runs since) and this is not the thread that ran it.
    bool BoxesWithheld() const;
    // An end or timer request: done at once on the user-interface thread, else posted there.
    void OwnThreadRequest(unsigned work, uintptr_t wParam, intptr_t lParam);
    // Loads the program's icon at `size` pixels; it lives until the dialog has ended.
    void* KeepIcon(int size);
    // The icon shown on button `id`, or null.
    void* ButtonIcon(int id) const;

    std::atomic<void*> dialog_{nullptr};
    std::atomic<bool> destroying_{false};
    std::atomic<unsigned long> uiThread_{0};
    std::atomic<unsigned long> lastUiThread_{0};  // of the last dialog, also once it has ended
    IDialogHandler* handler_ = nullptr;
    std::mutex callLock_;
    std::condition_variable callEnded_;
    std::vector<CrossCall*> waitingCalls_;  // posted and not yet begun
    // Used on the user-interface thread only.
    std::vector<void*> icons_;
    std::map<int, void*> buttonIcons_;
};

}  // namespace platform
