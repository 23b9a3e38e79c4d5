#pragma once
// The watch over the dialog's run in the text host, on a thread of its own that looks every 10 ms
// of real time. A failed update leaves the dialog open: the watch closes it as soon as the status
// line shows the failure. And it bounds the run: once the bound of real time has passed it closes
// the dialog (which the dialog refuses while an update runs); a dialog that has not ended shortly
// after is ended with the process, exit code kExitNoEnd, after `reason` has been printed.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "dockupdate/TextHost.h"

namespace dockupdate {

class DialogWatch {
public:
    // `reason` tells, at the bound, why the dialog has not ended (as the end of a sentence).
    DialogWatch(TextHost& ui, int language, unsigned boundSeconds, std::function<std::string()> reason);
    // Stops the watch (as Stop).
    ~DialogWatch();
    DialogWatch(const DialogWatch&) = delete;
    DialogWatch& operator=(const DialogWatch&) = delete;

    // The dialog has ended: the watch stops.
    void Stop();
    // The bound passed before the dialog ended.
    bool TimedOut() const { return m_timedOut; }

    // The real time the dialog is given to end once the watch closed it at the bound.
    static constexpr unsigned kCloseGraceMs = 5000;

private:
    void Watch();
    // Waits up to `ms` of real time for Stop; true when it came.
    bool StoppedWithin(unsigned ms);

    TextHost& m_ui;
    const int m_language;
    const unsigned m_boundSeconds;
    const std::function<std::string()> m_reason;
    std::atomic<bool> m_timedOut{false};
    std::mutex m_lock;
    std::condition_variable m_stopped;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace dockupdate
