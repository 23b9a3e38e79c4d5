/*
 * Scripts and records what is shown to the user, on top of the QueuedDialogHost base. Message
 * boxes take queued answers, and control changes are logged and folded into per-control state.
 * Named mutexes and foreign windows live in maps the tests fill. Every member shares m_lock, but
 * calls into the base (dialog-thread checks, posting, forgetting the ended dialog) are made before
 * or after taking it, never inside it. A post to the dialog can be held at a chosen message so a
 * test can act while it is stalled, and a box can close the dialog from its asking thread.
 */
#include "sim/host/ScriptedUserInterface.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "sim/host/VirtualClock.h"

namespace sim {

// Uses the watchdog time as the send limit, the limit that OnSendStuck later reports.
ScriptedUserInterface::ScriptedUserInterface() { SetSendLimitMs(kWatchdogMs); }

// ForgetEndedDialog runs before m_lock is taken, keeping the base call outside this host's lock.
// The fallback answer goes back to kIdNo and strict mode is switched off.
void ScriptedUserInterface::Reset() {
    ForgetEndedDialog();
    std::lock_guard<std::mutex> lock(m_lock);
    m_holdPost.reset();
    m_answers.clear();
    m_fallback = platform::kIdNo;
    m_strict = false;
    m_shown.clear();
    m_withheld.clear();
    m_failures.clear();
    m_title.clear();
    m_dialogIcon = false;
    m_controls.clear();
    m_log.clear();
}

// Queues an answer for the next box, whatever its text.
void ScriptedUserInterface::Answer(int answer) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_answers.push_back({std::nullopt, answer});
}

// Queues an answer for the next box, which must show `text`; a mismatch is recorded as a failure,
// but the answer is still used.
void ScriptedUserInterface::ExpectBox(const std::string& text, int answer) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_answers.push_back({text, answer});
}

void ScriptedUserInterface::SetFallbackAnswer(int answer) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_fallback = answer;
}

void ScriptedUserInterface::SetStrict(bool strict) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_strict = strict;
}

std::vector<ShownMessageBox> ScriptedUserInterface::Shown() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_shown;
}

std::vector<std::string> ScriptedUserInterface::ShownTexts() const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::string> texts;
    for (const ShownMessageBox& box : m_shown) texts.push_back(box.text);
    return texts;
}

// Answers queued but not yet consumed by any box.
size_t ScriptedUserInterface::Pending() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_answers.size();
}

std::vector<std::string> ScriptedUserInterface::Failures() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_failures;
}

// The caller holds m_lock. With the queue empty the fallback answers, and strict mode records the
// box as unexpected. Otherwise the front entry is always consumed, even when its expected text
// differs.
int ScriptedUserInterface::NextAnswer(const std::string& text) {
    if (m_answers.empty()) {
        if (m_strict) m_failures.push_back("unexpected box: \"" + text + "\"");
        return m_fallback;
    }
    const Scripted next = m_answers.front();
    m_answers.pop_front();
    if (next.text && *next.text != text) {
        m_failures.push_back("box \"" + text + "\" shown where \"" + *next.text + "\" was expected");
    }
    return next.answer;
}

int ScriptedUserInterface::PresentBox(const platform::MessageBoxRequest& box) {
    // Asked before taking m_lock, because the dialog-thread check belongs to the base.
    const bool onDialogThread = OnDialogThread();
    std::lock_guard<std::mutex> lock(m_lock);
    const int answer = NextAnswer(box.text);
    // Recorded as a plain box with no colour, noting whether it came from the dialog thread.
    m_shown.push_back({box.text, box.caption, box.flags, answer, box.ownedByDialog, false, {}, onDialogThread});
    return answer;
}

void ScriptedUserInterface::PresentMessageDialog(const std::string& text, const std::string& caption,
                                              platform::Rgb colour) {
    std::lock_guard<std::mutex> lock(m_lock);
    // A message dialog consumes and checks a scripted entry like a box does. It has only OK, so it
    // is always recorded as answered with OK and the scripted answer is dropped.
    NextAnswer(text);
    m_shown.push_back({text, caption, platform::kMbOk, platform::kIdOk, false, true, colour});
}

void ScriptedUserInterface::OnBoxWithheld(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_withheld.push_back(text);
}

void ScriptedUserInterface::CloseAtBox(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_closeAtBox = text;
}

// Only a box asked off the dialog thread can trigger the close, and only once: the armed text is
// cleared when it matches.
void ScriptedUserInterface::OnBoxAsked(const std::string& text) {
    // The base's lock is never taken under this host's own.
    if (OnDialogThread()) return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_closeAtBox != text) return;
        m_closeAtBox.reset();
    }
    // If posting the close fails, nothing waits. Otherwise this thread polls real time every
    // millisecond until the base reports that destruction has begun or the watchdog passes, so the
    // box's caller goes on only once the dialog is going away or the wait has timed out.
    if (!PostToDialog(platform::kWmClose, 0, 0)) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWatchdogMs);
    while (!DestructionBegun() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Arms a one-shot hold: the next post of `message` stalls inside PostToDialog until ReleasePost is
// called or the watchdog passes.
void ScriptedUserInterface::HoldNextPost(uint32_t message) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_holdPost = message;
}

// Returns false when no post was held within the watchdog time.
bool ScriptedUserInterface::WaitPostHeld() {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_postChanged.wait_for(lock, std::chrono::milliseconds(kWatchdogMs), [this] { return m_postHeld; });
}

bool ScriptedUserInterface::PostHeld() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_postHeld;
}

void ScriptedUserInterface::ReleasePost() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_postHeld = false;
    }
    m_postChanged.notify_all();
}

bool ScriptedUserInterface::PostToDialog(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // Waiting on the condition variable releases m_lock, which lets ReleasePost in. The flag
        // is cleared afterwards as well, so a watchdog timeout also ends the hold.
        if (m_holdPost == message) {
            m_holdPost.reset();
            m_postHeld = true;
            m_postChanged.notify_all();
            m_postChanged.wait_for(lock, std::chrono::milliseconds(kWatchdogMs), [this] { return !m_postHeld; });
            m_postHeld = false;
        }
    }
    // The base's lock is never taken under this host's own.
    return QueuedDialogHost::PostToDialog(message, wParam, lParam);
}

std::vector<std::string> ScriptedUserInterface::WithheldTexts() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_withheld;
}

// Every change is logged first. Title and dialog icon changes touch no control entry; any other
// change creates the entry for change.id on first use.
void ScriptedUserInterface::ApplyControl(const platform::ControlChange& change) {
    using Kind = platform::ControlChange::Kind;
    std::lock_guard<std::mutex> lock(m_lock);
    m_log.push_back(change);
    if (change.kind == Kind::Title) {
        m_title = change.text;
        return;
    }
    if (change.kind == Kind::DialogIcon) {
        m_dialogIcon = true;
        return;
    }
    ControlState& control = m_controls[change.id];
    switch (change.kind) {
        case Kind::Text:
            control.text = change.text;
            control.texts.push_back(change.text);
            break;
        case Kind::Enable:
            control.enabled = change.value != 0;
            control.enables.push_back(change.value);
            break;
        case Kind::Show:
            control.visible = change.value != 0;
            break;
        case Kind::Progress:
            control.progress = change.value;
            control.positions.push_back(change.value);
            break;
        case Kind::ButtonIcon:
            control.iconSize = change.value;
            break;
        // Already handled above; listed so the switch names every kind.
        case Kind::Title:
        case Kind::DialogIcon:
            break;
    }
}

// The scheduled task holds only a weak reference to m_alive, so a tick that fires after this host
// is destroyed finds it expired and calls nothing.
void ScriptedUserInterface::WakeAt(uint64_t tickMs) {
    // The clock may outlive this host: a tick after its end is dropped.
    AtDeviceTime(tickMs, [this, alive = std::weak_ptr<int>(m_alive)] {
        if (alive.lock()) TimersDue();
    });
}

void ScriptedUserInterface::OnSendStuck(uint32_t message, uint32_t limitMs) {
    std::lock_guard<std::mutex> lock(m_lock);
    char text[96];
    // The text is cut short to fit the 96-byte buffer when longer.
    std::snprintf(text, sizeof text, "deadlock: message 0x%X sent to the dialog waited %u ms", message, limitMs);
    m_failures.push_back(text);
}

// The caller holds m_lock, and the returned pointer is valid only while it is held.
const ScriptedUserInterface::ControlState* ScriptedUserInterface::Find(int id) const {
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : &found->second;
}

std::string ScriptedUserInterface::Title() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_title;
}
std::string ScriptedUserInterface::Text(int id) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const ControlState* control = Find(id);
    return control ? control->text : std::string();
}
// A control that was never changed reads as enabled and visible, with progress and icon size 0 and
// empty text and histories.
bool ScriptedUserInterface::Enabled(int id) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const ControlState* control = Find(id);
    return control ? control->enabled : true;
}
bool ScriptedUserInterface::Visible(int id) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const ControlState* control = Find(id);
    return control ? control->visible : true;
}
int ScriptedUserInterface::Progress(int id) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const ControlState* control = Find(id);
    return control ? control->progress : 0;
}
bool ScriptedUserInterface::DialogIconShown() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_dialogIcon;
}
int ScriptedUserInterface::IconSize(int id) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const ControlState* control = Find(id);
    return control ? control->iconSize : 0;
}
std::vector<std::string> ScriptedUserInterface::TextHistory(int id) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const ControlState* control = Find(id);
    return control ? control->texts : std::vector<std::string>();
}
std::vector<int> ScriptedUserInterface::ProgressHistory(int id) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const ControlState* control = Find(id);
    return control ? control->positions : std::vector<int>();
}
std::vector<int> ScriptedUserInterface::EnableHistory(int id) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const ControlState* control = Find(id);
    return control ? control->enables : std::vector<int>();
}

std::vector<platform::ControlChange> ScriptedUserInterface::ControlLog() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_log;
}

// Marks the name as held by someone else, so a later CreateInstanceMutex of that name reports that
// it already existed.
void ScriptedUserInterface::HoldMutex(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_mutexes[name];
}

platform::WindowId ScriptedUserInterface::AddWindow(const ForeignWindow& window) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Ids start at 1, so 0 stays free as FindTopLevelWindow's not-found answer.
    const platform::WindowId id = m_windows.size() + 1;
    m_windows[id] = window;
    return id;
}

ForeignWindow ScriptedUserInterface::Window(platform::WindowId id) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_windows.find(id);
    return found == m_windows.end() ? ForeignWindow{} : found->second;
}

void ScriptedUserInterface::SetScreenSize(int width, int height) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_screenWidth = width;
    m_screenHeight = height;
}

uint64_t ScriptedUserInterface::CreateInstanceMutex(const std::string& name, bool& alreadyExisted) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Counts holders per name, and a first creator sees 0 and is told the mutex is new. Example:
    // after HoldMutex("x"), creating "x" finds a count of 1, reports alreadyExisted and raises the
    // count to 2.
    alreadyExisted = m_mutexes[name]++ > 0;
    m_handles[m_nextHandle] = name;
    return m_nextHandle++;
}

void ScriptedUserInterface::CloseInstanceMutex(uint64_t handle) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_handles.find(handle);
    if (found == m_handles.end()) return;
    // Unknown handles are ignored; a name is dropped once its last holder closes.
    if (--m_mutexes[found->second] == 0) m_mutexes.erase(found->second);
    m_handles.erase(found);
}

platform::WindowId ScriptedUserInterface::FindTopLevelWindow(const std::string& title) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& [id, window] : m_windows) {
        // Needs an exact title match; returns 0 when no window has that title.
        if (window.title == title) return id;
    }
    return 0;
}

void ScriptedUserInterface::BringToForeground(platform::WindowId window) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Exactly the given window becomes foreground; an unknown id leaves every window in the
    // background.
    for (auto& [id, other] : m_windows) other.foreground = id == window;
}

bool ScriptedUserInterface::IsMinimised(platform::WindowId window) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_windows.find(window);
    return found != m_windows.end() && found->second.minimised;
}

void ScriptedUserInterface::Restore(platform::WindowId window) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_windows.find(window);
    if (found != m_windows.end()) found->second.minimised = false;
}

bool ScriptedUserInterface::WindowSize(platform::WindowId window, int& width, int& height) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_windows.find(window);
    // An unknown window leaves width and height untouched.
    if (found == m_windows.end()) return false;
    width = found->second.width;
    height = found->second.height;
    return true;
}

void ScriptedUserInterface::PrimaryScreenSize(int& width, int& height) {
    std::lock_guard<std::mutex> lock(m_lock);
    width = m_screenWidth;
    height = m_screenHeight;
}

void ScriptedUserInterface::MoveAndShow(platform::WindowId window, int x, int y) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_windows.find(window);
    if (found == m_windows.end()) return;
    found->second.x = x;
    found->second.y = y;
    // Moving a window also marks it visible.
    found->second.visible = true;
}

}  // namespace sim
