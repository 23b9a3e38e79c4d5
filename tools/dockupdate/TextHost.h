#pragma once
// The text host of the dialog's run on the dock's virtual clock: a timer ticks when the clock
// passes its time. It presses Start Update once a scan enables it and remembers what the user of
// the run would have seen: whether Start Update was pressed and the last box's text. A version
// cell is printed (and kept) with what the dialog shows around it, its row's caption and its
// column's header: "USB Hub, Update: 102", "Power Delivery IC, Current: 1201".
#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/ConsoleUserInterface.h"

namespace dockupdate {

class TextHost : public platform::ConsoleUserInterface {
public:
    TextHost();

    bool StartPressed() const;
    // The text of the last box or message dialog shown; empty when none was.
    std::string LastBox() const;

protected:
    int PresentBox(const platform::MessageBoxRequest& box) override;
    void PresentMessageDialog(const std::string& text, const std::string& caption, platform::Rgb colour) override;
    void WakeAt(uint64_t tickMs) override;
    void ApplyControl(const platform::ControlChange& change) override;

private:
    void Remember(const std::string& text);
    platform::ControlChange Labelled(platform::ControlChange change);

    mutable std::mutex m_lock;
    bool m_pressed = false;
    std::string m_lastBox;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace dockupdate
