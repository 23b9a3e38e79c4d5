/*
 * Runs a modal dialog as a message loop on the thread that calls RunDialog. The loop installs the
 * handler, calls OnInitDialog, then repeatedly drains m_queue, queues due timer ticks and sleeps
 * on m_wake until EndDialog sets m_ending. Other threads feed the queue through PostToDialog,
 * SendToDialog, Control and ShowMessageBox. Sent entries block in Await on m_handled until the
 * loop calls Finish on them. m_lock guards all this state and is released around every call into
 * the handler or a derived host, so those calls can re-enter the host. Destroy finishes whatever
 * is still queued with 0 and clears the handler.
 */
#include "platform/QueuedDialogHost.h"

#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Host.h"

namespace platform {
namespace {

// How often, in real time, the loop looks at its timers while any runs.
constexpr auto kTimerPoll = std::chrono::milliseconds(1);

}  // namespace

bool QueuedDialogHost::DialogRunning() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_handler != nullptr;
}

bool QueuedDialogHost::OnDialogThread() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_handler != nullptr && m_uiThread == std::this_thread::get_id();
}

int QueuedDialogHost::RunDialog(IDialogHandler& handler) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_handler = &handler;
        // m_lastUiThread outlives the dialog so BoxesWithheld can still spot its thread.
        m_uiThread = m_lastUiThread = std::this_thread::get_id();
        m_ending = m_destroying = false;
        m_endCode = 0;
        // Drops entries and timers left over from a previous dialog.
        m_queue.clear();
        m_timers.clear();
    }
    // Runs unlocked; anything posted or sent from it waits in the queue until the loop starts.
    handler.OnInitDialog();
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_ending) {
        DrainQueue(lock);
        QueueDueTimers(lock);
        // Skips the sleep when draining stopped for m_ending or the timer pass just queued ticks.
        if (m_ending || !m_queue.empty()) continue;
        const auto ready = [this] { return m_ending || !m_queue.empty(); };
        if (m_timers.empty()) {
            m_wake.wait(lock, ready);
        } else {
            // With timers running, wakes every kTimerPoll to check due times, even without a
            // WakeAt or TimersDue call.
            m_wake.wait_for(lock, kTimerPoll, ready);
        }
    }
    Destroy(lock);
    return m_endCode;
}

void QueuedDialogHost::Destroy(std::unique_lock<std::mutex>& lock) {
    // Set before the lock is released, so Send, Post, SetTimer and Control from other threads
    // refuse while OnDestroy runs.
    m_destroying = true;
    m_timers.clear();
    m_ticking.clear();
    for (const std::shared_ptr<Pending>& entry : m_queue) Finish(*entry, 0);
    m_queue.clear();
    IDialogHandler* handler = m_handler;
    lock.unlock();
    handler->OnDestroy();
    lock.lock();
    // Finishes, with 0, anything queued while the lock was released for OnDestroy.
    for (const std::shared_ptr<Pending>& entry : m_queue) Finish(*entry, 0);
    m_queue.clear();
    m_handler = nullptr;
    // m_destroying stays true here, which keeps withholding boxes until the next RunDialog or
    // ForgetEndedDialog.
    m_uiThread = {};
}

void QueuedDialogHost::Finish(Pending& entry, intptr_t result) {
    entry.result = result;
    entry.done = true;
    // notify_all, because several senders share m_handled and each one waits for its own `done`.
    m_handled.notify_all();
}

void QueuedDialogHost::DrainQueue(std::unique_lock<std::mutex>& lock) {
    while (!m_queue.empty() && !m_ending) {
        // The copy keeps the entry alive after it leaves the queue, while a sender may also hold
        // it.
        const std::shared_ptr<Pending> entry = m_queue.front();
        m_queue.pop_front();
        // Clearing the mark before dispatch lets the next due tick of this timer be queued while
        // this one is handled.
        if (entry->message == kWmTimer) m_ticking.erase(static_cast<uint32_t>(entry->wParam));
        lock.unlock();
        intptr_t result = 0;
        if (entry->call) {
            result = entry->call();
        } else {
            result = Dispatch(entry->message, entry->wParam, entry->lParam);
        }
        lock.lock();
        // Posted entries have no waiter, so only sent ones are finished.
        if (entry->sent) Finish(*entry, result);
    }
}

void QueuedDialogHost::TimersDue() {
    std::unique_lock<std::mutex> lock(m_lock);
    QueueDueTimers(lock);
}

void QueuedDialogHost::QueueDueTimers(std::unique_lock<std::mutex>& lock) {
    if (m_timers.empty() || m_ending || m_handler == nullptr) return;
    const uint64_t now = Clock().TickMs();
    std::vector<uint64_t> wakes;
    for (auto& [id, timer] : m_timers) {
        if (timer.dueMs > now) continue;
        // The next due time counts from now, so a late check queues one tick, not catch-up ticks.
        // With period 100 and due 1000, a check at 1250 sets due 1350.
        timer.dueMs = now + timer.periodMs;
        wakes.push_back(timer.dueMs);
        // Ticks that fall due while one waits come as one, as the platform's timers do.
        if (!m_ticking.insert(id).second) continue;
        auto entry = std::make_shared<Pending>();
        entry->message = kWmTimer;
        entry->wParam = id;
        m_queue.push_back(entry);
    }
    if (wakes.empty()) return;
    m_wake.notify_all();
    lock.unlock();
    // WakeAt runs unlocked because a host may call TimersDue from it.
    for (const uint64_t due : wakes) WakeAt(due);
    lock.lock();
}

intptr_t QueuedDialogHost::Dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    IDialogHandler* handler = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        handler = m_handler;
    }
    // After Destroy there is no handler, so late dispatches return 0.
    if (handler == nullptr) return 0;
    intptr_t result = 0;
    if (handler->OnMessage(message, wParam, lParam, result)) return result;
    // An unhandled close is turned into a Cancel command, which the handler sees first.
    if (message == kWmClose) return Dispatch(kWmCommand, kIdCancel, 0);
    // An unhandled OK or Cancel ends the dialog with that id as its code.
    if (message == kWmCommand && (wParam == kIdOk || wParam == kIdCancel)) EndDialog(static_cast<int>(wParam));
    return 0;
}

void QueuedDialogHost::EndDialog(int code) {
    std::lock_guard<std::mutex> lock(m_lock);
    // The first EndDialog wins; later codes are ignored.
    if (m_handler == nullptr || m_ending) return;
    m_ending = true;
    m_endCode = code;
    m_wake.notify_all();
}

intptr_t QueuedDialogHost::SendToDialog(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto entry = std::make_shared<Pending>();
    entry->message = message;
    entry->wParam = wParam;
    entry->lParam = lParam;
    entry->sent = true;
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_handler == nullptr || m_destroying) return 0;
    if (m_uiThread == std::this_thread::get_id()) {
        lock.unlock();
        // On the loop's own thread the message is handled at once; queuing it would have that
        // thread wait on itself.
        return Dispatch(message, wParam, lParam);
    }
    return Await(lock, entry);
}

bool QueuedDialogHost::PostToDialog(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto entry = std::make_shared<Pending>();
    entry->message = message;
    entry->wParam = wParam;
    entry->lParam = lParam;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_handler == nullptr || m_destroying) return false;
    m_queue.push_back(entry);
    m_wake.notify_all();
    return true;
}

void QueuedDialogHost::SetTimer(uint32_t id, uint32_t ms) {
    const uint64_t due = Clock().TickMs() + ms;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_handler == nullptr || m_destroying) return;
        // Setting an existing id replaces its period and due time.
        m_timers[id] = {ms, due};
        m_wake.notify_all();
    }
    WakeAt(due);
}

void QueuedDialogHost::KillTimer(uint32_t id) {
    std::lock_guard<std::mutex> lock(m_lock);
    // A tick that is already queued is still delivered.
    m_timers.erase(id);
}

void QueuedDialogHost::RefreshNow() {
    std::unique_lock<std::mutex> lock(m_lock);
    // Only the loop's thread may drain early, and it does so re-entrantly from inside a handler
    // call.
    if (m_handler == nullptr || m_uiThread != std::this_thread::get_id() || m_destroying) return;
    DrainQueue(lock);
}

void QueuedDialogHost::Control(ControlChange change) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_handler == nullptr) return;
    // Checked before m_destroying, so the loop's thread still applies changes during OnDestroy.
    if (m_uiThread == std::this_thread::get_id()) {
        lock.unlock();
        ApplyControl(change);
        return;
    }
    if (m_destroying) return;
    auto entry = std::make_shared<Pending>();
    entry->sent = true;
    entry->call = [this, change] {
        ApplyControl(change);
        return intptr_t{0};
    };
    Await(lock, entry);
}

void QueuedDialogHost::ForgetEndedDialog() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_handler == nullptr) m_destroying = false;
}

bool QueuedDialogHost::BoxesWithheld() const {
    // Called with m_lock held. The last dialog's thread keeps showing its boxes.
    return m_destroying && m_lastUiThread != std::this_thread::get_id();
}

bool QueuedDialogHost::DestructionBegun() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_destroying;
}

int QueuedDialogHost::ShowMessageBox(const MessageBoxRequest& box) {
    OnBoxAsked(box.text);
    std::unique_lock<std::mutex> lock(m_lock);
    if (BoxesWithheld()) {
        lock.unlock();
        OnBoxWithheld(box.text);
        return 0;
    }
    // An unowned box, a box with no dialog running, or a box from the loop's own thread is shown
    // directly on the asking thread.
    if (!box.ownedByDialog || m_handler == nullptr || m_uiThread == std::this_thread::get_id()) {
        lock.unlock();
        return PresentBox(box);
    }
    // Owned by the dialog: the user-interface thread shows it, so the dialog is not destroyed
    // while it is up; a box that the destruction overtakes is not shown.
    auto shown = std::make_shared<std::atomic<bool>>(false);
    auto entry = std::make_shared<Pending>();
    entry->sent = true;
    entry->call = [this, box, shown] {
        *shown = true;
        return static_cast<intptr_t>(PresentBox(box));
    };
    const auto answer = static_cast<int>(Await(lock, entry));
    // `shown` stays false when Destroy or the watchdog finished the entry before it ran; the
    // answer is then 0.
    if (!*shown) OnBoxWithheld(box.text);
    return answer;
}

void QueuedDialogHost::ShowMessageDialog(const std::string& text, const std::string& caption, Rgb colour) {
    OnBoxAsked(text);
    bool withheld = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        withheld = BoxesWithheld();
    }
    if (withheld) {
        OnBoxWithheld(text);
        return;
    }
    // A message dialog never goes through the queue; it is shown on the asking thread.
    PresentMessageDialog(text, caption, colour);
}

intptr_t QueuedDialogHost::Await(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Pending>& entry) {
    m_queue.push_back(entry);
    m_wake.notify_all();
    const auto done = [&entry] { return entry->done; };
    // A limit of 0 waits until the entry is handled.
    if (m_sendLimitMs == 0) {
        m_handled.wait(lock, done);
    } else if (!m_handled.wait_for(lock, std::chrono::milliseconds(m_sendLimitMs), done)) {
        // The limit is copied before unlocking. The entry stays queued and may still be handled
        // later, its result discarded.
        const uint32_t limit = m_sendLimitMs;
        lock.unlock();
        OnSendStuck(entry->message, limit);
        return 0;
    }
    return entry->result;
}

void QueuedDialogHost::SetWindowTitle(const std::string& text) {
    // Fields that a kind does not use are left 0 or empty.
    Control({ControlChange::Kind::Title, 0, text, 0});
}
void QueuedDialogHost::SetControlText(int id, const std::string& text) {
    Control({ControlChange::Kind::Text, id, text, 0});
}
void QueuedDialogHost::EnableControl(int id, bool enable) {
    Control({ControlChange::Kind::Enable, id, {}, enable ? 1 : 0});
}
void QueuedDialogHost::ShowControl(int id, bool show) { Control({ControlChange::Kind::Show, id, {}, show ? 1 : 0}); }
void QueuedDialogHost::SetProgress(int id, int percent) {
    Control({ControlChange::Kind::Progress, id, {}, percent});
}
void QueuedDialogHost::ShowDialogIcon() { Control({ControlChange::Kind::DialogIcon, 0, {}, 0}); }
void QueuedDialogHost::ShowIconOnButton(int id, int size) {
    Control({ControlChange::Kind::ButtonIcon, id, {}, size});
}

}  // namespace platform
