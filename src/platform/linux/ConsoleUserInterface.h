#pragma once
// The Linux build's text-mode user interface: the dialog runs on the calling thread and every
// change of its texts and progress bars is printed on standard output as one line; message boxes
// and message dialogs are printed and answered at once, with the safe answer (No to a yes/no
// question). For an unattended run it can press a button as soon as the dialog enables it.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/QueuedDialogHost.h"

namespace platform {

class ConsoleUserInterface : public QueuedDialogHost {
public:
    // Presses button `id` (a kWmCommand to the dialog) the first time it is enabled.
    void PressWhenEnabled(int id);
    // The last text of control `id`, and whether a box or message dialog showed `text`.
    std::string Text(int id);
    bool Showed(const std::string& text);


    // No other process's window exists for this host: the mutex is always new, no window is found.
    uint64_t CreateInstanceMutex(const std::string& name, bool& alreadyExisted) override;
    void CloseInstanceMutex(uint64_t) override {}
    WindowId FindTopLevelWindow(const std::string&) override { return 0; }
    void BringToForeground(WindowId) override {}
    bool IsMinimised(WindowId) override { return false; }
    void Restore(WindowId) override {}
    bool WindowSize(WindowId, int&, int&) override { return false; }
    void PrimaryScreenSize(int& width, int& height) override;
    void MoveAndShow(WindowId, int, int) override {}

protected:
    void ApplyControl(const ControlChange& change) override;
    int PresentBox(const MessageBoxRequest& box) override;
    void PresentMessageDialog(const std::string& text, const std::string& caption, Rgb colour) override;

private:
    void Print(const std::string& line);

    std::mutex m_lock;
    int m_pressId = -1;
    std::map<int, std::string> m_texts;
    std::map<int, int> m_positions;
    std::vector<std::string> m_shown;
};

}  // namespace platform
