/*
 * Records the text of every box and message dialog under the lock before handing it to the console
 * interface, and prefixes each version cell's text with its row caption and column header before
 * the console shows it. The constructor hands Start Update to PressWhenEnabled. Timers are woken
 * through the virtual device clock rather than real time.
 */
#include "dockupdate/TextHost.h"

#include "app/DialogIds.h"
#include "sim/host/VirtualClock.h"

namespace dockupdate {
namespace {

// The dialog's rows and the headers of its version columns.
constexpr int kRows = 4;
constexpr const char* kCurrentColumn = "Current";
constexpr const char* kUpdateColumn = "Update";

}  // namespace

TextHost::TextHost() { PressWhenEnabled(app::kStartButton); }

void TextHost::Remember(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lastBox = text;
}

int TextHost::PresentBox(const platform::MessageBoxRequest& box) {
    Remember(box.text);
    return platform::ConsoleUserInterface::PresentBox(box);
}

void TextHost::PresentMessageDialog(const std::string& text, const std::string& caption, platform::Rgb colour) {
    Remember(text);
    platform::ConsoleUserInterface::PresentMessageDialog(text, caption, colour);
}

bool TextHost::StartPressed() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pressed;
}

std::string TextHost::LastBox() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lastBox;
}

void TextHost::WakeAt(uint64_t tickMs) {
    // The callback holds only a weak pointer to m_alive, so a clock callback that fires after this
    // host is destroyed finds the pointer expired and skips TimersDue.
    sim::AtDeviceTime(tickMs, [this, alive = std::weak_ptr<int>(m_alive)] {
        if (alive.lock()) TimersDue();
    });
}

// The console host presses Start Update the first time a scan enables it.
void TextHost::ApplyControl(const platform::ControlChange& change) {
    // Only an Enable change with a nonzero value on the Start button sets the flag; a later
    // disable never clears it.
    if (change.kind == platform::ControlChange::Kind::Enable && change.id == app::kStartButton && change.value != 0) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pressed = true;
    }
    platform::ConsoleUserInterface::ApplyControl(Labelled(change));
}

// A version cell's text with its row's caption and its column's header: "USB Hub, Update: 102".
platform::ControlChange TextHost::Labelled(platform::ControlChange change) {
    // Non-text changes and empty text (a cleared cell) pass through unlabelled.
    if (change.kind != platform::ControlChange::Kind::Text || change.text.empty()) return change;
    // Cell ids are consecutive per column: with kRows 4, kUpdateCell0+2 is row 2, labelled from
    // kRowCaption0+2, e.g. "USB Hub, Update: 102".
    const bool current = change.id >= app::kCurrentCell0 && change.id < app::kCurrentCell0 + kRows;
    const bool update = change.id >= app::kUpdateCell0 && change.id < app::kUpdateCell0 + kRows;
    if (!current && !update) return change;
    const int row = change.id - (current ? app::kCurrentCell0 : app::kUpdateCell0);
    std::string caption = Text(app::kRowCaption0 + row);
    // An empty caption falls back to the 1-based row number, so row 2 prints as "row 3".
    if (caption.empty()) caption = "row " + std::to_string(row + 1);
    change.text = caption + ", " + (current ? kCurrentColumn : kUpdateColumn) + ": " + change.text;
    return change;
}

}  // namespace dockupdate
