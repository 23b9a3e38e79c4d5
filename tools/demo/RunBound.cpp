/*
 * Starts a watcher thread that waits up to the bound on a condition variable; the destructor sets
 * the done flag under the lock, wakes the watcher and joins it. If the wait times out first, the
 * watcher prints the reason and terminates the process.
 */
#include "demo/RunBound.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <utility>

namespace demo {

RunBound::RunBound(unsigned seconds, std::function<std::string()> reason) {
    m_watch = std::thread([this, seconds, reason = std::move(reason)] {
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate also returns at once when m_done was already set, so a wake that comes
        // early or spuriously is handled.
        if (m_ended.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; })) return;
        std::fprintf(stderr, "KVISPDockingDemo: the run did not end within %u s: %s.\n", seconds, reason().c_str());
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), kExitNoEnd);
    });
}

RunBound::~RunBound() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_done = true;
    }
    m_ended.notify_all();
    m_watch.join();
}

}  // namespace demo
