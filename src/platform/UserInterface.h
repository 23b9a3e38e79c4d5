#pragma once
// The user-interface host: what the system asks of the platform's windowing. One modal dialog
// (the main window) with controls taken by id, message boxes, the red message dialog, window
// messages sent and posted to the dialog, timers, and the lookup and placement of another
// instance's window. Every operation maps to one plain facility of the Windows user interface;
// the contracts below are what the system relies on.
//
// Threads: the dialog belongs to the thread that runs it (the user-interface thread). Its
// handler is only ever called there. Control operations, boxes, Send, Post, timers and EndDialog
// may be called from any thread; a control operation called from another thread is carried out
// on the user-interface thread before it returns.
//
// Boxes of other threads never hold up the dialog's end: a box owned by the dialog that another
// thread asks for is shown by the user-interface thread (as a sent message is handled there), so
// the dialog is not destroyed while it is up; and once the dialog's destruction has begun, a box or
// message dialog that a thread other than the user-interface thread asks for is not shown at all
// (its answer is 0) until the next dialog runs. The destruction waits for the threads that work for
// the dialog; none of them then waits for a box that nobody would see.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Message-box style flags and answers, with the values of the platform's own message box so that
// an implementation passes them through unchanged. Without kMbSystemModal or kMbTaskModal a box
// is application-modal.
constexpr uint32_t kMbOk = 0x00000000;
constexpr uint32_t kMbYesNo = 0x00000004;
constexpr uint32_t kMbIconError = 0x00000010;  // the stop icon (MB_ICONHAND)
constexpr uint32_t kMbIconQuestion = 0x00000020;
constexpr uint32_t kMbIconWarning = 0x00000030;
constexpr uint32_t kMbIconInformation = 0x00000040;  // the asterisk icon
constexpr uint32_t kMbSystemModal = 0x00001000;
constexpr uint32_t kMbTaskModal = 0x00002000;
constexpr uint32_t kMbButtonMask = 0x0000000F;

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// Window messages the system exchanges with its dialog, with the platform's values.
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmCommand = 0x0111;  // wParam: the control id (kIdOk is Enter, kIdCancel Escape)
constexpr uint32_t kWmTimer = 0x0113;    // wParam: the timer id
constexpr uint32_t kWmUser = 0x0400;

// A top-level window of the desktop; 0 is none.
using WindowId = uint64_t;

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

struct MessageBoxRequest {
    std::string text;
    // Absent: the platform's default caption is shown; present (also empty): this caption.
    std::optional<std::string> caption;
    uint32_t flags = kMbOk;
    // Owned by the dialog's window; otherwise the box has no owner.
    bool ownedByDialog = false;
};

// The dialog's side: the host calls it on the user-interface thread only.
class IDialogHandler {
public:
    virtual ~IDialogHandler() = default;
    // The dialog and its controls exist (WM_INITDIALOG).
    virtual void OnInitDialog() = 0;
    // One message; returns true when handled, with `result` its answer. An unhandled message gets
    // the platform's default handling: kWmClose and the kWmCommand of kIdOk and kIdCancel end the
    // dialog with that id.
    virtual bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result) = 0;
    // The dialog is being destroyed (WM_DESTROY); every Send made from now on returns 0 unhandled.
    virtual void OnDestroy() = 0;
};

class IUserInterface {
public:
    virtual ~IUserInterface() = default;

    // Shows a message box and waits until the user answers; returns the answer (kIdYes, kIdNo,
    // kIdOk ...), or 0 when it was not shown (see above). (Not named MessageBox: the platform's headers define that name as a macro.)
    virtual int ShowMessageBox(const MessageBoxRequest& box) = 0;
    // A box without an owner window, with a caption.
    int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
        return ShowMessageBox(MessageBoxRequest{text, caption, flags, false});
    }
    // The message dialog (resource 151): `text` in `colour` in a large font (height 30 for texts
    // longer than 49 characters, else 35) on a transparent background, `caption` in its title
    // bar, an OK button; modal, without a parent. Returns when OK is pressed.
    virtual void ShowMessageDialog(const std::string& text, const std::string& caption, Rgb colour) = 0;

    // Creates the dialog (resource 103) on the calling thread, which becomes the user-interface
    // thread, and runs it modally until it ends; returns the code given to EndDialog.
    virtual int RunDialog(IDialogHandler& handler) = 0;
    // Ends the running dialog with `code` (from any thread); its OnDestroy runs on the
    // user-interface thread, and RunDialog returns. Nothing when no dialog runs.
    virtual void EndDialog(int code) = 0;
    // Sends a message to the dialog and waits until its handler has answered (on the calling thread
    // when that is the user-interface thread, at once). 0 when no dialog runs or its destruction
    // has begun.
    virtual intptr_t SendToDialog(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    // Queues a message for the dialog and returns at once; false when no dialog runs.
    virtual bool PostToDialog(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    // Starts (or restarts) timer `id`: a kWmTimer to the dialog every `ms` milliseconds on the
    // platform's clock, until KillTimer.
    virtual void SetTimer(uint32_t id, uint32_t ms) = 0;
    virtual void KillTimer(uint32_t id) = 0;
    // Redraws the dialog at once; on the user-interface thread, also handles the messages that are
    // waiting for it.
    virtual void RefreshNow() = 0;

    // Controls of the dialog by id; nothing when no dialog runs. Texts are UTF-8.
    virtual void SetWindowTitle(const std::string& text) = 0;
    virtual void SetControlText(int id, const std::string& text) = 0;
    virtual void EnableControl(int id, bool enable) = 0;
    virtual void ShowControl(int id, bool show) = 0;
    // A progress bar's position in its range 0..100.
    virtual void SetProgress(int id, int percent) = 0;
    // The program's icon (icon resource 153) as the dialog's icon, big and small: the title bar,
    // the task bar and the minimised dialog show it.
    virtual void ShowDialogIcon() = 0;
    // The program's icon on button `id`, as an image of `size` x `size` pixels drawn without a
    // border on the dialog's background.
    virtual void ShowIconOnButton(int id, int size) = 0;

    // The process-wide named mutex of a single instance: created owned and released at once.
    // `alreadyExisted` tells whether another process had created it. Returns a handle for
    // CloseInstanceMutex (0 when none could be created).
    virtual uint64_t CreateInstanceMutex(const std::string& name, bool& alreadyExisted) = 0;
    virtual void CloseInstanceMutex(uint64_t handle) = 0;
    // A top-level window with this title, of any class; 0 when there is none.
    virtual WindowId FindTopLevelWindow(const std::string& title) = 0;
    virtual void BringToForeground(WindowId window) = 0;
    virtual bool IsMinimised(WindowId window) = 0;
    // SW_RESTORE.
    virtual void Restore(WindowId window) = 0;
    // The window's outer size; false when it has none.
    virtual bool WindowSize(WindowId window, int& width, int& height) = 0;
    virtual void PrimaryScreenSize(int& width, int& height) = 0;
    // Moves the window to (x, y) keeping its size, and shows it.
    virtual void MoveAndShow(WindowId window, int x, int y) = 0;
};

}  // namespace platform
