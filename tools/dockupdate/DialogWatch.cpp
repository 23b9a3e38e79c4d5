/*
 * Watches the dialog from its own thread, looking every 10 ms of real time until Stop sets m_stop
 * under m_lock and wakes the wait. A failure status gets one close posted. Past the bound, it
 * marks the timeout, closes the dialog and waits kCloseGraceMs; if Stop still has not come, it
 * prints the reason and ends the process.
 */
#include "dockupdate/DialogWatch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/DialogIds.h"
#include "dockupdate/DockUpdateProgram.h"
#include "dockupdate/FailureStatus.h"

namespace dockupdate {
namespace {

constexpr unsigned kLookEveryMs = 10;

}  // namespace

DialogWatch::DialogWatch(TextHost& ui, int language, unsigned boundSeconds, std::function<std::string()> reason)
    : m_ui(ui), m_language(language), m_boundSeconds(boundSeconds), m_reason(std::move(reason)) {
    m_thread = std::thread([this] { Watch(); });
}

DialogWatch::~DialogWatch() { Stop(); }

void DialogWatch::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_stopped.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool DialogWatch::StoppedWithin(unsigned ms) {
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate covers a Stop that came before the wait began, and spurious wakeups.
    return m_stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
}

void DialogWatch::Watch() {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(m_boundSeconds);
    bool closing = false;
    while (!StoppedWithin(kLookEveryMs)) {
        // A close that could not be posted leaves closing false, so the next look posts it again.
        if (!closing && IsFailureStatus(m_ui.Text(app::kStatusLine), m_language))
            closing = m_ui.PostToDialog(platform::kWmClose, 0, 0);
        if (std::chrono::steady_clock::now() < bound) continue;
        m_timedOut = true;
        m_ui.PostToDialog(platform::kWmClose, 0, 0);
        if (StoppedWithin(kCloseGraceMs)) return;
        // The dialog refuses to close: an update runs that does not end.
        std::fprintf(stderr, "dockupdate: the dialog did not end within %u s: %s.\n", m_boundSeconds,
                     m_reason().c_str());
        // std::_Exit flushes no stdio buffers, so the output written so far would be lost without
        // these flushes.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(kExitNoEnd);
    }
}

}  // namespace dockupdate
