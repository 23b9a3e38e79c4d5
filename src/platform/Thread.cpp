#include "platform/Thread.h"

#include <functional>

#include "platform/Clock.h"

namespace platform {

Thread::~Thread() {
    // The owner stops a thread before releasing it; a thread still running is left to end alone.
    if (m_thread.joinable()) m_thread.detach();
}

uint32_t Thread::CurrentId() {
    return static_cast<uint32_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

bool Thread::Start(std::function<unsigned()> body) {
    if (m_thread.joinable() || !body) return false;
    m_state = std::make_shared<State>();
    m_thread = std::thread([state = m_state, body = std::move(body)] {
        state->exitCode = body();
        state->done.Set();
    });
    m_id = static_cast<uint32_t>(std::hash<std::thread::id>{}(m_thread.get_id()));
    return true;
}

bool Thread::Join(uint32_t ms) {
    if (!m_thread.joinable()) return true;
    if (m_state->done.Wait(ms) != WaitResult::Signaled) return false;
    m_thread.join();
    return true;
}

}  // namespace platform
