#include "demo/DemoUserInterface.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "app/DialogIds.h"
#include "demo/BoxCloser.h"
#include "demo/ThreadDialogs.h"

namespace demo {
namespace {

constexpr DWORD kLookEveryMs = 100;

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

DemoUserInterface::DemoUserInterface(std::string holdFile) : m_holdFile(std::move(holdFile)) {}

int DemoUserInterface::RunDialog(platform::IDialogHandler& handler) {
    m_uiThread = GetCurrentThreadId();
    return Win32UserInterface::RunDialog(handler);
}

void DemoUserInterface::EnableControl(int id, bool enable) {
    Win32UserInterface::EnableControl(id, enable);
    if (id != app::kStartButton || !enable || m_pressed.exchange(true)) return;
    PostToDialog(platform::kWmCommand, MAKEWPARAM(app::kStartButton, BN_CLICKED), 0);
}

int DemoUserInterface::ShowMessageBox(const platform::MessageBoxRequest& box) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_boxes.push_back(box.text);
    }
    if (m_pressed && !m_holdFile.empty() && !m_held.exchange(true)) Hold();
    const bool question = (box.flags & platform::kMbButtonMask) == platform::kMbYesNo;
    BoxCloser closer(GetCurrentThreadId(), question ? IDNO : IDOK);
    return Win32UserInterface::ShowMessageBox(box);
}

bool DemoUserInterface::Showed(const std::string& text) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return std::find(m_boxes.begin(), m_boxes.end(), text) != m_boxes.end();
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
