#include "core/UThread.h"

#include "platform/Clock.h"

namespace UTool {

UThread::UThread() : m_stopEvent(false, false) {}

bool UThread::Start() {
    if (m_thread.Running()) return true;
    return m_thread.Start([this]() -> unsigned {
        Run();
        return 255;
    });
}

bool UThread::Stop() {
    if (!m_thread.Running()) return true;
    m_stopEvent.Set();
    bool ended = m_thread.Join(platform::kInfinite);
    m_stopEvent.Reset();
    return ended;
}

bool UThread::Terminate(unsigned exitCode) {
    (void)exitCode;
    return false;
}

}  // namespace UTool
