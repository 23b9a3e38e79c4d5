#pragma once
// An owned, re-entrant mutex as on Windows: only the owning thread can release it.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Waits without a time limit.
    void Lock();
    // False when the calling thread does not own the mutex.
    bool Unlock();

private:
    std::mutex m_guard;
    std::condition_variable m_free;
    std::thread::id m_owner;
    uint32_t m_count = 0;
};

}  // namespace platform
