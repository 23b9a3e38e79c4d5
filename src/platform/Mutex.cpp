/*
 * Builds the re-entrant mutex from a guard mutex, an owner id and a hold count, with a condition
 * variable to wait on.
 */
#include "platform/Mutex.h"

namespace platform {

void Mutex::Lock() {
    std::unique_lock<std::mutex> lock(m_guard);
    const auto self = std::this_thread::get_id();
    // Re-entry by the owner only counts up, so each Lock needs its own Unlock.
    if (m_count > 0 && m_owner == self) {
        ++m_count;
        return;
    }
    m_free.wait(lock, [&] { return m_count == 0; });
    m_owner = self;
    m_count = 1;
}

bool Mutex::Unlock() {
    std::lock_guard<std::mutex> lock(m_guard);
    if (m_count == 0 || m_owner != std::this_thread::get_id()) return false;
    // The last Unlock clears the owner and wakes one waiter.
    if (--m_count == 0) {
        m_owner = {};
        m_free.notify_one();
    }
    return true;
}

}  // namespace platform
