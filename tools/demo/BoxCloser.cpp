/*
 * Snapshots a thread's visible dialogs at construction, then a worker polls every 20 ms for one
 * absent from that snapshot and posts a click of the answer button to it. The destructor stops and
 * joins the worker.
 */
#include "demo/BoxCloser.h"

#include <algorithm>

#include "demo/ThreadDialogs.h"

namespace demo {
namespace {

constexpr DWORD kLookEveryMs = 20;

}  // namespace

BoxCloser::BoxCloser(DWORD thread, int answer) : m_before(VisibleDialogsOf(thread)) {
    m_worker = std::thread([this, thread, answer] { Run(thread, answer); });
}

BoxCloser::~BoxCloser() {
    m_stop = true;
    m_worker.join();
}

HWND BoxCloser::NewBox(DWORD thread) const {
    for (HWND window : VisibleDialogsOf(thread)) {
        if (std::find(m_before.begin(), m_before.end(), window) == m_before.end()) return window;
    }
    return nullptr;
}

void BoxCloser::Run(DWORD thread, int answer) {
    const ULONGLONG end = GetTickCount64() + kBoxBoundMs;
    while (!m_stop && GetTickCount64() < end) {
        if (HWND box = NewBox(thread)) {
            // Posted rather than sent, so the worker does not wait on the box's thread.
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
            return;
        }
        Sleep(kLookEveryMs);
    }
}

}  // namespace demo
