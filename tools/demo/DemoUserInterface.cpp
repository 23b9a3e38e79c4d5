/*
 * Extends the Windows dialog host with a scripted user and timers on the virtual clock. SetTimer
 * and KillTimer bump a per-id generation under m_lock. TickLater schedules device-time ticks that
 * carry that generation, and TickFilter, wrapped around the handler in RunDialog, drops any tick
 * whose generation is stale. EnableControl and SetControlText watch the Start button and the
 * status line to press Start once and to close on failure. ShowMessageBox and PresentBox hold,
 * close or record around each box, and a BoxCloser answers it.
 */
#include "demo/DemoUserInterface.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

#include "app/DialogIds.h"
#include "demo/BoxCloser.h"
#include "demo/ThreadDialogs.h"
#include "dockupdate/FailureStatus.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "sim/host/VirtualClock.h"

namespace demo {
namespace {

constexpr DWORD kLookEveryMs = 100;
constexpr uint32_t kIconMask = 0xF0;

// A box the user sees as an error: the error icon, or the system's default caption ("Error").
bool IsErrorBox(const platform::MessageBoxRequest& box) {
    // Only the icon bits are compared, so button bits in the same flags do not matter; a null
    // caption is taken as the system's default one.
    return (box.flags & kIconMask) == platform::kMbIconError || !box.caption;
}

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The dialog's handler behind a filter that drops a tick of a timer set again or killed since
// the tick was sent (lParam: the timer's generation; another thread may kill the timer while the
// tick waits for the user-interface thread), as Windows delivers no tick of a killed timer.
class TickFilter : public platform::IDialogHandler {
public:
    TickFilter(platform::IDialogHandler& handler, std::function<bool(uint32_t, uint64_t)> current,
               std::atomic<bool>& destroying)
        : m_handler(handler), m_current(std::move(current)), m_destroying(destroying) {}

    void OnInitDialog() override { m_handler.OnInitDialog(); }
    bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override {
        // wParam carries the timer id and lParam the generation sent by TickLater; a stale tick is
        // consumed with result 0 and never reaches the handler.
        if (message == platform::kWmTimer && !m_current(static_cast<uint32_t>(wParam), static_cast<uint64_t>(lParam))) {
            result = 0;
            return true;
        }
        return m_handler.OnMessage(message, wParam, lParam, result);
    }
    void OnDestroy() override {
        // Set before the handler's own teardown, so CloseAndAwaitDestruction, polling on another
        // thread, sees destruction begin as early as possible.
        m_destroying = true;
        m_handler.OnDestroy();
    }

private:
    platform::IDialogHandler& m_handler;
    std::function<bool(uint32_t, uint64_t)> m_current;
    std::atomic<bool>& m_destroying;
};

}  // namespace

DemoUserInterface::DemoUserInterface(std::string holdFile, std::function<void()> beforePress, bool closeAtBox)
    : m_holdFile(std::move(holdFile)), m_beforePress(std::move(beforePress)), m_closeAtBox(closeAtBox) {}

void DemoUserInterface::SetTimer(uint32_t id, uint32_t ms) {
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Setting a running timer again bumps its generation, so the old chain stops at its next
        // check: generation 3 becomes 4, and ticks carrying 3 end.
        generation = ++m_timers[id];
    }
    TickLater(id, ms, generation);
}

void DemoUserInterface::KillTimer(uint32_t id) {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_timers[id];
}

bool DemoUserInterface::TimerIsCurrent(uint32_t id, uint64_t generation) {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_timers[id] == generation;
}

void DemoUserInterface::TickLater(uint32_t id, uint32_t ms, uint64_t generation) {
    // The weak pointer to m_alive makes a tick that fires after m_alive has been destroyed return
    // without touching this object.
    sim::AtDeviceTime(platform::Clock().TickMs() + ms, [this, id, ms, generation, alive = std::weak_ptr<int>(m_alive)] {
        if (!alive.lock()) return;
        if (!TimerIsCurrent(id, generation)) return;
        // Sent, not posted: the tick is handled before the clock moves on, as a real tick is
        // during a real wait (a bar set to 100 % and then a pause shows 100 %).
        SendToDialog(platform::kWmTimer, id, static_cast<intptr_t>(generation));
        // Each tick schedules the next at the same interval, so a 1000 ms timer set at device time
        // t ticks at t+1000, t+2000 and so on until its generation changes.
        TickLater(id, ms, generation);
    });
}

int DemoUserInterface::RunDialog(platform::IDialogHandler& handler) {
    // Recorded so ShowMessageBox can tell the dialog's thread from others, and MainDialog can find
    // its window.
    m_uiThread = GetCurrentThreadId();
    m_destroying = false;
    TickFilter filter(
        handler, [this](uint32_t id, uint64_t generation) { return TimerIsCurrent(id, generation); }, m_destroying);
    return Win32UserInterface::RunDialog(filter);
}

void DemoUserInterface::EnableControl(int id, bool enable) {
    Win32UserInterface::EnableControl(id, enable);
    // The exchange makes the press happen once: only the first enabling of Start posts a click,
    // while later enables and other controls just pass through.
    if (id != app::kStartButton || !enable || m_pressed.exchange(true)) return;
    if (m_beforePress) m_beforePress();
    PostToDialog(platform::kWmCommand, MAKEWPARAM(app::kStartButton, BN_CLICKED), 0);
}

void DemoUserInterface::SetControlText(int id, const std::string& text) {
    Win32UserInterface::SetControlText(id, text);
    if (id == app::kStatusLine) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_status = text;
    }
    // m_closing ensures a single WM_CLOSE, however many failure texts follow.
    if (id != app::kStatusLine || !dockupdate::IsFailureStatus(text, m_language) || m_closing.exchange(true)) return;
    PostToDialog(platform::kWmClose, 0, 0);
}

int DemoUserInterface::ShowMessageBox(const platform::MessageBoxRequest& box) {
    // The hold happens once, before the first box after the press, and blocks the calling thread
    // until the file is removed.
    if (m_pressed && !m_holdFile.empty() && !m_held.exchange(true)) Hold();
    // Only a box from a thread other than the dialog's triggers this close, and only once; that
    // thread waits for destruction to begin before its box is shown.
    if (m_pressed && m_closeAtBox && GetCurrentThreadId() != m_uiThread && !m_closedAtBox.exchange(true)) {
        CloseAndAwaitDestruction();
    }
    return Win32UserInterface::ShowMessageBox(box);
}

int DemoUserInterface::PresentBox(const platform::MessageBoxRequest& box, void* owner) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_boxes.push_back(box.text);
        if (IsErrorBox(box)) m_errorBoxes.push_back(box.text);
    }
    // Answered on the thread that shows it (the dialog's own for a box it owns).
    const bool question = (box.flags & platform::kMbButtonMask) == platform::kMbYesNo;
    // The closer lives for the base PresentBox call; its destructor then stops and joins its
    // worker, whether or not the box was found.
    BoxCloser closer(GetCurrentThreadId(), question ? IDNO : IDOK);
    return Win32UserInterface::PresentBox(box, owner);
}

void DemoUserInterface::CloseAndAwaitDestruction() {
    PostToDialog(platform::kWmClose, 0, 0);
    const ULONGLONG end = GetTickCount64() + kCloseBoundMs;
    while (!m_destroying && GetTickCount64() < end) Sleep(1);
    if (!m_destroying) std::fprintf(stderr, "demo: the dialog was not closed within %lu ms\n", kCloseBoundMs);
}

bool DemoUserInterface::Showed(const std::string& text) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return std::find(m_boxes.begin(), m_boxes.end(), text) != m_boxes.end();
}

std::string DemoUserInterface::LastBox() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_boxes.empty() ? std::string() : m_boxes.back();
}

std::vector<std::string> DemoUserInterface::ErrorBoxes() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_errorBoxes;
}

std::string DemoUserInterface::Status() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_status;
}

HWND DemoUserInterface::MainDialog() const {
    const std::vector<HWND> dialogs = VisibleDialogsOf(m_uiThread);
    return dialogs.empty() ? nullptr : dialogs.front();
}

void DemoUserInterface::Hold() {
    RefreshNow();
    RECT frame{};
    const HWND dialog = MainDialog();
    if (dialog == nullptr || !GetWindowRect(dialog, &frame)) {
        std::fprintf(stderr, "demo: no dialog window to hold on\n");
        return;
    }
    // Written aside and renamed, so that whoever waits for the file reads it whole.
    const std::string part = m_holdFile + ".part";
    {
        std::ofstream marker(part, std::ios::trunc);
        // Width and height come from the corners: for example, left 100 and right 740 give a width
        // of 640.
        marker << frame.left << ' ' << frame.top << ' ' << frame.right - frame.left << ' ' << frame.bottom - frame.top
               << '\n';
    }
    if (!MoveFileExA(part.c_str(), m_holdFile.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        std::fprintf(stderr, "demo: cannot write %s\n", m_holdFile.c_str());
        return;
    }
    const ULONGLONG end = GetTickCount64() + kHoldBoundMs;
    while (FileExists(m_holdFile) && GetTickCount64() < end) Sleep(kLookEveryMs);
    if (FileExists(m_holdFile)) std::fprintf(stderr, "demo: %s was not taken within the hold's bound\n", m_holdFile.c_str());
}

}  // namespace demo
