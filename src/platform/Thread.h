#pragma once
// A thread of the platform. The body returns the thread's exit code.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/Event.h"

namespace platform {

// Start, Join and Running may be called from any number of threads at once: each Join waits on its
// own for the thread's end, and the first to see it releases the thread; a later Join returns true
// at once.
class Thread {
public:
    // `stackBytes` 0: the platform's default stack.
    explicit Thread(size_t stackBytes = 0);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when a thread already runs in this object or the platform cannot create one; never
    // throws.
    bool Start(std::function<unsigned()> body);
    bool Running() const;
    // Waits for the thread to end (kInfinite: no limit); true when it ended, and then the
    // thread is released.
    bool Join(uint32_t ms);
    unsigned ExitCode() const;
    uint32_t Id() const { return m_id; }

    static uint32_t CurrentId();

private:
    // Shared with the running thread, so a thread that outlives this object (released after a
    // timed-out Join) still finds where to report its end.
    struct State {
        Event done{true, false};
        std::atomic<unsigned> exitCode{0};
        std::function<unsigned()> body;
    };
    struct Native;

    static void* Entry(void* start);

    // The state of the running thread, or null.
    std::shared_ptr<State> RunningState() const;

    const size_t m_stackBytes;
    mutable std::mutex m_lock;  // guards the fields below
    std::shared_ptr<State> m_state;
    std::unique_ptr<Native> m_native;
    bool m_running = false;
    std::atomic<uint32_t> m_id{0};
};

}  // namespace platform
