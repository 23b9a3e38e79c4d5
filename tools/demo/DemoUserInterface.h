#pragma once
// The Windows dialog host as the demonstration drives it: the real dialog and real message boxes,
// with a scripted user. It presses Start Update once, as soon as a scan enables it (the click
// posted to the dialog as the button sends it), answers every message box itself (OK, and No to a
// question) and, when asked, holds the run before the first box after the press until a
// screenshot has been taken (see DemoOptions.h).
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Win32UserInterface.h"

namespace demo {

class DemoUserInterface : public platform::Win32UserInterface {
public:
    static constexpr DWORD kHoldBoundMs = 60000;

    explicit DemoUserInterface(std::string holdFile);

    int RunDialog(platform::IDialogHandler& handler) override;
    void EnableControl(int id, bool enable) override;
    int ShowMessageBox(const platform::MessageBoxRequest& box) override;
    using platform::Win32UserInterface::ShowMessageBox;

    bool Pressed() const { return m_pressed; }
    // Whether a box with this text was shown.
    bool Showed(const std::string& text) const;

private:
    // Writes the hold file and waits until it is gone or the bound has passed.
    void Hold();
    HWND MainDialog() const;

    const std::string m_holdFile;
    std::atomic<DWORD> m_uiThread{0};
    std::atomic<bool> m_pressed{false};
    std::atomic<bool> m_held{false};
    mutable std::mutex m_lock;
    std::vector<std::string> m_boxes;
};

}  // namespace demo
