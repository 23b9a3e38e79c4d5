#include "dockupdate/TextHost.h"

#include "app/DialogIds.h"
#include "sim/host/VirtualClock.h"

namespace dockupdate {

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
    sim::AtDeviceTime(tickMs, [this, alive = std::weak_ptr<int>(m_alive)] {
        if (alive.lock()) TimersDue();
    });
}

// The console host presses Start Update the first time a scan enables it.
void TextHost::ApplyControl(const platform::ControlChange& change) {
    if (change.kind == platform::ControlChange::Kind::Enable && change.id == app::kStartButton && change.value != 0) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pressed = true;
    }
    platform::ConsoleUserInterface::ApplyControl(change);
}

}  // namespace dockupdate
