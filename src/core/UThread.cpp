/*
 * Start and Stop run one at a time under m_control and share the stop event and m_stopRequested. A
 * timed-out Stop leaves both set, and a later Start clears them only once the old thread has
 * ended.
 */
#include "core/UThread.h"

namespace UTool {

UThread::UThread() : m_stopEvent(false, false) {}

bool UThread::Start() {
    std::lock_guard<std::mutex> guard(m_control);
    if (m_thread.Running() && m_stopRequested) {
        if (!m_thread.Join(0)) return false;
        m_stopEvent.Reset();
        m_stopRequested = false;
    }
    if (m_thread.Running()) return true;
    return m_thread.Start([this]() -> unsigned {
        Run();
        return 255;
    });
}

bool UThread::Stop(uint32_t ms) {
    std::lock_guard<std::mutex> guard(m_control);
    if (!m_thread.Running()) return true;
    m_stopEvent.Set();
    m_stopRequested = true;
    if (!m_thread.Join(ms)) return false;
    m_stopEvent.Reset();
    m_stopRequested = false;
    return true;
}

bool UThread::Terminate(unsigned exitCode) {
    (void)exitCode;
    return false;
}

}  // namespace UTool
