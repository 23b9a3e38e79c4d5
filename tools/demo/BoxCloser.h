#pragma once
// Answers the message box that a thread is about to show: a helper thread looks for a new dialog
// window of that thread (one that was not there when the closer was made) and clicks the answer
// on it. It gives up after kBoxBoundMs; the box then stays, and the demonstration's own bound on
// its run ends it.
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

namespace demo {

class BoxCloser {
public:
    static constexpr DWORD kBoxBoundMs = 30000;

    // `answer`: the button id to click (IDOK, IDNO ...).
    BoxCloser(DWORD thread, int answer);
    ~BoxCloser();
    BoxCloser(const BoxCloser&) = delete;
    BoxCloser& operator=(const BoxCloser&) = delete;

private:
    void Run(DWORD thread, int answer);
    HWND NewBox(DWORD thread) const;

    std::vector<HWND> m_before;
    std::atomic<bool> m_stop{false};
    std::thread m_worker;
};

}  // namespace demo
