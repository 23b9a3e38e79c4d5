#pragma once
// A user who answers message boxes from a script, and the dialog's host for tests: the dialog
// runs on a real user-interface thread with its queue (sent, posted and timer messages as the
// platform delivers them); its controls are recorded, with the history of each control's texts
// and progress positions. Tests queue the answers of the next boxes (of any text, or of an
// expected text) and read back every box and message dialog that was shown, in order.
//
// A box that the script does not expect is a failure (Failures()): in strict mode every box must
// be scripted; an expected text that does not match the box shown is one too. A Send (or control
// operation) of another thread that waits longer than the watchdog's real time for the
// user-interface thread is a deadlock: it is recorded as a failure and returns unhandled.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/QueuedDialogHost.h"

namespace sim {

struct ShownMessageBox {
    std::string text;
    std::optional<std::string> caption;  // absent: the platform's default caption
    uint32_t flags = 0;
    int answer = 0;
    bool ownedByDialog = false;
    bool messageDialog = false;  // the coloured message dialog rather than a box
    platform::Rgb colour;        // of a message dialog
    bool onDialogThread = false;  // shown by the dialog's user-interface thread
};

// A top-level window of another process, as the lookup and placement see it.
struct ForeignWindow {
    std::string title;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool minimised = false;
    bool visible = false;
    bool foreground = false;
};

class ScriptedUserInterface : public platform::QueuedDialogHost {
public:
    // The real time a Send of another thread may wait before it counts as a deadlock.
    static constexpr uint32_t kWatchdogMs = 20000;

    ScriptedUserInterface();

    // Forgets the script, what was shown and the controls (between the cases of one test; no
    // dialog runs).
    void Reset();
    // The answer of the next box, whatever its text.
    void Answer(int answer);
    // The next box must show `text`; it gets `answer`.
    void ExpectBox(const std::string& text, int answer = platform::kIdOk);
    // The answer of a box beyond the script (No unless set).
    void SetFallbackAnswer(int answer);
    // Strict: a box beyond the script is a failure.
    void SetStrict(bool strict);

    std::vector<ShownMessageBox> Shown() const;
    // The texts shown, in order (boxes and message dialogs).
    std::vector<std::string> ShownTexts() const;
    // Answers still queued.
    size_t Pending() const;
    std::vector<std::string> Failures() const;

    // The boxes and message dialogs that threads asked for once the dialog's destruction had
    // begun, which were not shown, in order.
    std::vector<std::string> WithheldTexts() const;
    // The user closes the dialog (WM_CLOSE) just as a thread other than the dialog's asks for a box
    // or message dialog showing `text`; the box goes on once the dialog's destruction has begun
    // (or, when the dialog refuses to close, after kWatchdogMs of real time).
    void CloseAtBox(const std::string& text);

    // The next post of `message` to the dialog waits on its poster's thread, before it reaches the
    // dialog's queue, until ReleasePost (or kWatchdogMs of real time): a thread caught in the middle
    // of its post.
    void HoldNextPost(uint32_t message);
    // Waits up to kWatchdogMs of real time until a post is held; true when one is.
    bool WaitPostHeld();
    bool PostHeld() const;
    void ReleasePost();
    bool PostToDialog(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // The dialog's controls as last set.
    std::string Title() const;
    std::string Text(int id) const;
    bool Enabled(int id) const;
    bool Visible(int id) const;
    int Progress(int id) const;
    // Whether the dialog shows the program's icon; the size of the icon on button `id` (0: none).
    bool DialogIconShown() const;
    int IconSize(int id) const;
    std::vector<std::string> TextHistory(int id) const;
    std::vector<int> ProgressHistory(int id) const;
    // Every time control `id` was enabled or disabled (1 or 0), in order.
    std::vector<int> EnableHistory(int id) const;
    // Every change of every control, in order.
    std::vector<platform::ControlChange> ControlLog() const;

    // Another process's single-instance mutex and window.
    void HoldMutex(const std::string& name);
    platform::WindowId AddWindow(const ForeignWindow& window);
    ForeignWindow Window(platform::WindowId id) const;
    void SetScreenSize(int width, int height);

    uint64_t CreateInstanceMutex(const std::string& name, bool& alreadyExisted) override;
    void CloseInstanceMutex(uint64_t handle) override;
    platform::WindowId FindTopLevelWindow(const std::string& title) override;
    void BringToForeground(platform::WindowId window) override;
    bool IsMinimised(platform::WindowId window) override;
    void Restore(platform::WindowId window) override;
    bool WindowSize(platform::WindowId window, int& width, int& height) override;
    void PrimaryScreenSize(int& width, int& height) override;
    void MoveAndShow(platform::WindowId window, int x, int y) override;

protected:
    void ApplyControl(const platform::ControlChange& change) override;
    int PresentBox(const platform::MessageBoxRequest& box) override;
    void PresentMessageDialog(const std::string& text, const std::string& caption, platform::Rgb colour) override;
    void OnBoxWithheld(const std::string& text) override;
    void OnBoxAsked(const std::string& text) override;
    void OnSendStuck(uint32_t message, uint32_t limitMs) override;
    // On the virtual clock a timer ticks when the clock passes its time, whichever thread moves it.
    void WakeAt(uint64_t tickMs) override;

private:
    struct Scripted {
        std::optional<std::string> text;
        int answer = 0;
    };
    struct ControlState {
        std::string text;
        bool enabled = true;
        bool visible = true;
        int progress = 0;
        int iconSize = 0;
        std::vector<std::string> texts;
        std::vector<int> positions;
        std::vector<int> enables;
    };
    // The answer of a box showing `text`, from the script (with the failure it may be).
    int NextAnswer(const std::string& text);
    const ControlState* Find(int id) const;

    mutable std::mutex m_lock;
    std::condition_variable m_postChanged;  // a post was held or released
    std::optional<uint32_t> m_holdPost;
    bool m_postHeld = false;
    std::deque<Scripted> m_answers;
    int m_fallback = platform::kIdNo;
    bool m_strict = false;
    std::vector<ShownMessageBox> m_shown;
    std::vector<std::string> m_withheld;
    std::optional<std::string> m_closeAtBox;
    std::vector<std::string> m_failures;
    std::string m_title;
    bool m_dialogIcon = false;
    std::map<int, ControlState> m_controls;
    std::vector<platform::ControlChange> m_log;
    std::map<std::string, int> m_mutexes;  // name -> holders
    std::map<uint64_t, std::string> m_handles;
    uint64_t m_nextHandle = 1;
    std::map<platform::WindowId, ForeignWindow> m_windows;
    int m_screenWidth = 1920;
    int m_screenHeight = 1080;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace sim
